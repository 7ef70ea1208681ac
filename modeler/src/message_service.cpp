/*
 * Backs a C message table: both shims pass their lines to one routine, which finds the running
 * host, logs the call, prints to stderr if so configured and records the message.
 */
#include <cstdio>

#include "host_impl.h"
#include "shielded_call.h"
#include "terminal_progress.h"

namespace modeler {

namespace {

void show(Message::Kind kind, const char* line1, const char* line2) {
  Host::Impl* impl = Host::Impl::current();
  if (impl == nullptr) return;
  const char* op = kind == Message::Kind::Info ? "info" : "alert";
  impl->log(op, [&] { return std::string(line1 != nullptr ? line1 : ""); });
  // Of line2 only its being null is kept; its text goes no further than stderr.
  Message message{
      .kind = kind, .line1 = line1 != nullptr ? line1 : "", .line2Null = line2 == nullptr};
  if (impl->host.messageFrontEnd == MessageFrontEnd::Stderr) {
    eraseProgressLine();
    std::fprintf(stderr, "%s\n", message.line1.c_str());
    if (line2 != nullptr) std::fprintf(stderr, "%s\n", line2);
  }
  // Comes last because the move may empty message.line1, which the print above reads.
  impl->recordMessage(std::move(message));
}

void infoShim(const char* line1, const char* line2) noexcept {
  shieldedCall([&] { show(Message::Kind::Info, line1, line2); });
}

void alertShim(const char* line1, const char* line2) noexcept {
  shieldedCall([&] { show(Message::Kind::Alert, line1, line2); });
}

MessageService messages = {/*info=*/infoShim, /*alert=*/alertShim};

}  // namespace

MessageService* messageTable() { return &messages; }

}  // namespace modeler

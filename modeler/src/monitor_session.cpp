/*
 * Turns the C callbacks of a plug-in's progress monitors into calls on a session, which counts the
 * steps, shows or records them as the host's front end asks, and answers whether the plug-in
 * should stop. A monitor is the table inside a heap record whose data pointer leads init, step and
 * done back to that record and its session; create and destroy find the session through the
 * current host implementation instead. The step count and the stage hints belong to the session as
 * a whole, not to one monitor. A stage hint has to arrive before the init that is to show it.
 */
#include "monitor_session.h"

#include <algorithm>

#include "call_text.h"
#include "host_impl.h"
#include "shielded_call.h"
#include "terminal_progress.h"

namespace modeler {

// The plug-in keeps the address of `table`, so a record stays where it was allocated: the session
// moves only the unique_ptr that owns it.
struct MonitorSession::Record {
  ProgressMonitor table{};  // `data` points back at this record
  MonitorSession* session = nullptr;
  const Host* host = nullptr;  // the session's, one step from the record
  std::string title;
  std::string stage;
  // Sum of the increments since the last init, which differs from the number of steps when an
  // increment is not 1.
  int64_t count = 0;
  int64_t total = 0;
  TerminalProgress bar;
};

namespace {

using Record = MonitorSession::Record;

MonitorEvent event(MonitorEvent::Kind kind, int64_t value = 0, std::string text = {}) {
  return MonitorEvent{kind, value, std::move(text)};
}

Record* recordOf(void* data) { return static_cast<Record*>(data); }

void initShim(void* data, int32_t total) noexcept {
  shieldedCall([&] {
    if (Record* record = recordOf(data)) record->session->init(*record, total);
  });
}

// Out of line so that stepShim's quick path does not carry the set-up of the shielded call.
[[gnu::noinline]] int32_t shownStep(void* data, int32_t increment) noexcept {
  return shieldedCall<int32_t>(0, [&] {
    Record* record = recordOf(data);
    return record != nullptr ? record->session->step(*record, increment) : 0;
  });
}

// Called once for every element the plug-in scans. A step nothing shows, observes or logs only
// counts and answers whether to stop, which cannot throw: it stays a leaf of a few
// instructions; any other takes the whole way, shielded.
int32_t stepShim(void* data, int32_t increment) noexcept {
  Record* record = recordOf(data);
  if (record != nullptr) [[likely]] {
    const Host& host = *record->host;
    // All three tests are needed because countStep neither shows, logs nor observes. Anything more
    // that step is made to do needs its own test here, or silent runs will skip it.
    if (host.monitorFrontEnd == MonitorFrontEnd::Silent && !host.logCalls && !host.progressObserver)
        [[likely]] {
      return record->session->countStep(*record, increment);
    }
  }
  // A null data pointer comes here too and is answered with 0, which lets the plug-in go on.
  return shownStep(data, increment);
}

void doneShim(void* data) noexcept {
  shieldedCall([&] {
    if (Record* record = recordOf(data)) record->session->done(*record);
  });
}

// The caption is ignored, and outside an activation the plug-in gets null.
ProgressMonitor* createShim(const char* title, const char* /*caption*/) noexcept {
  return shieldedCall<ProgressMonitor*>(nullptr, [&]() -> ProgressMonitor* {
    Host::Impl* impl = Host::Impl::current();
    return impl != nullptr ? impl->monitors.create(title) : nullptr;
  });
}

void destroyShim(ProgressMonitor* monitor) noexcept {
  shieldedCall([&] {
    if (Host::Impl* impl = Host::Impl::current()) impl->monitors.destroy(monitor);
  });
}

// One table can serve any session because it holds no state: the shims look the session up at each
// call.
MonitorService monitorService = {/*create=*/createShim, /*destroy=*/destroyShim};

}  // namespace

MonitorSession::MonitorSession(Host::Impl& impl) : impl_(impl) {}

MonitorSession::~MonitorSession() = default;

MonitorService* MonitorSession::table() { return &monitorService; }

// Destroys the records, so table pointers given out earlier are no longer valid. The host's
// stopRequested is not reset here.
void MonitorSession::clear() {
  records_.clear();
  stepCount_ = 0;
  pendingStage_.clear();
  pointScanSeen_ = false;
}

// The records stay until clear; only what is on the terminal goes.
void MonitorSession::endActivation() {
  for (const auto& record : records_) record->bar.end();
  eraseProgressLine();
}

ProgressMonitor* MonitorSession::create(const char* title) {
  impl_.log("monitorCreate", [&] { return argText(title); });
  if (impl_.host.faults.monitorCreateNull) return nullptr;
  auto record = std::make_unique<Record>();
  // The record's own address goes into `data`, so the record has to be on the heap before its
  // table is filled.
  record->table = ProgressMonitor{/*data=*/record.get(), /*init=*/initShim, /*step=*/stepShim,
                                  /*done=*/doneShim};
  record->session = this;
  record->host = &impl_.host;
  record->title = title != nullptr ? title : "";
  if (impl_.host.monitorFrontEnd == MonitorFrontEnd::Recording) {
    impl_.recordEvent(event(MonitorEvent::Kind::Create, 0, record->title));
  }
  records_.push_back(std::move(record));
  return &records_.back()->table;
}

// The pointer is only compared with the tables held, not followed, so null or an unknown monitor
// is logged and otherwise ignored.
void MonitorSession::destroy(ProgressMonitor* monitor) {
  impl_.log("monitorDestroy", [] { return std::string(); });
  const auto it = std::find_if(records_.begin(), records_.end(),
                               [&](const auto& record) { return &record->table == monitor; });
  if (it == records_.end()) return;
  (*it)->bar.end();
  if (impl_.host.monitorFrontEnd == MonitorFrontEnd::Recording) {
    impl_.recordEvent(event(MonitorEvent::Kind::Destroy));
  }
  records_.erase(it);
}

// Starts the record's count afresh but leaves stepCount_ running. With stopAtStep at 150 and two
// scans of 100 steps, the stop comes at step 50 of the second scan.
void MonitorSession::init(Record& record, int32_t total) {
  impl_.log("monitorInit", [&] { return argText(total); });
  record.count = 0;
  record.total = total;
  // Taken whatever the front end, so that a hint is used up by its own init and does not name a
  // later one.
  record.stage = takeStage();
  switch (impl_.host.monitorFrontEnd) {
    case MonitorFrontEnd::Recording:
      impl_.recordEvent(event(MonitorEvent::Kind::Init, total));
      break;
    case MonitorFrontEnd::Terminal:
      record.bar.begin(record.title, record.stage, total);
      break;
    case MonitorFrontEnd::Silent:
      break;
  }
  observe(record, ProgressReport::Kind::Init);
}

int32_t MonitorSession::step(Record& record, int32_t increment) {
  impl_.log("monitorStep", [&] { return argText(increment); });
  ++stepCount_;
  record.count += increment;
  switch (impl_.host.monitorFrontEnd) {
    case MonitorFrontEnd::Recording:
      impl_.recordEvent(event(MonitorEvent::Kind::Step, increment));
      break;
    case MonitorFrontEnd::Terminal:
      record.bar.advance(record.count);
      break;
    case MonitorFrontEnd::Silent:
      break;
  }
  // The observer runs before the answer is worked out, so its refusal already stops the plug-in at
  // this step.
  observe(record, ProgressReport::Kind::Step);
  return stopAsked();
}

int32_t MonitorSession::countStep(Record& record, int32_t increment) {
  ++stepCount_;
  record.count += increment;
  return stopAsked();
}

// A stop, once asked for, stays asked for: every later step answers it too, as a user's abort
// button would.
int32_t MonitorSession::stopAsked() const {
  const int64_t stopAt = impl_.host.faults.stopAtStep;
  // A stopAt of zero or less turns the count test off. With stopAt at 3, steps 1 and 2 answer 0,
  // and step 3 and those after it answer 1.
  const bool stop = impl_.host.stopRequested.load() || (stopAt > 0 && stepCount_ >= stopAt);
  return stop ? 1 : 0;
}

// The record is kept, so the same monitor can be initialised again until it is destroyed.
void MonitorSession::done(Record& record) {
  impl_.log("monitorDone", [] { return std::string(); });
  switch (impl_.host.monitorFrontEnd) {
    case MonitorFrontEnd::Recording:
      impl_.recordEvent(event(MonitorEvent::Kind::Done));
      break;
    case MonitorFrontEnd::Terminal:
      record.bar.end();
      break;
    case MonitorFrontEnd::Silent:
      break;
  }
  observe(record, ProgressReport::Kind::Done);
}

void MonitorSession::observe(const Record& record, ProgressReport::Kind kind) {
  const auto& observer = impl_.host.progressObserver;
  if (!observer) return;
  const ProgressReport report{.kind = kind,
                              .title = record.title,
                              .stage = record.stage,
                              .count = record.count,
                              .total = record.total};
  // The flag is the host's, so a refusal reaches the steps of other monitors too. One given at
  // init or done takes effect at the next step.
  if (!observer(report)) impl_.host.stopRequested = true;
}

// The stage of an `init`: the count the plug-in asked for since the last `init`, or, once the
// point scan has begun, the relaxation passes, which initialise without asking for a count.
std::string MonitorSession::takeStage() {
  // A hint outranks the point scan and names one init only: with both set, this init gets the hint
  // and the next one "relaxing".
  if (!pendingStage_.empty()) return std::exchange(pendingStage_, std::string());
  return pointScanSeen_ ? "relaxing" : "";
}

}  // namespace modeler

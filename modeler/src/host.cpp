#include "modeler/host.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>

#include "host_impl.h"
#include "shielded_call.h"

namespace modeler {

namespace {

// The C tables of the lookup, the messages and the `create` entries carry no user pointer, so
// the host whose activate is running is kept here. Everything runs on the calling thread.
Host::Impl* currentImpl = nullptr;

// Makes `impl` current for the length of one activate and puts back what was current before,
// so that a host activated from inside another's callback hands back cleanly.
class CurrentHostScope {
 public:
  explicit CurrentHostScope(Host::Impl* impl) : previous_(currentImpl) { currentImpl = impl; }
  ~CurrentHostScope() { currentImpl = previous_; }
  CurrentHostScope(const CurrentHostScope&) = delete;
  CurrentHostScope& operator=(const CurrentHostScope&) = delete;

 private:
  Host::Impl* previous_;
};

// Failed allocations while an activation runs, counted by its new handler, which then fails the
// allocation as if there were none.
std::atomic<int64_t> failedAllocations{0};

void countFailedAllocation() {
  failedAllocations.fetch_add(1);
  throw std::bad_alloc();
}

// The new handler of one activation; the one before it is put back after.
class AllocationWatch {
 public:
  AllocationWatch()
      : start_(failedAllocations.load()), previous_(std::set_new_handler(countFailedAllocation)) {}
  ~AllocationWatch() { std::set_new_handler(previous_); }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  bool seen() const { return failedAllocations.load() != start_; }

 private:
  int64_t start_;
  std::new_handler previous_;
};

}  // namespace

void noteServiceFailure(bool /*outOfMemory*/) noexcept {
  if (currentImpl != nullptr) currentImpl->noteServiceFailure();
}

Host::Impl::Impl(Host& owner) : host(owner), monitors(*this), panels(*this), edits(*this) {}

Host::Impl* Host::Impl::current() { return currentImpl; }

void Host::Impl::reset() {
  host.calls_.clear();
  host.monitorEvents_.clear();
  host.messages_.clear();
  host.panelSnapshots_.clear();
  host.meshEditOpen_ = false;
  host.movedPoints_ = 0;
  host.serviceFailed_ = false;
  allocationFailed = false;
  panelError.clear();
  monitors.clear();
  panels.clear();
  edits.clear();
}

void Host::Impl::recordCall(const char* op, std::string args) {
  host.calls_.push_back(Call{.op = op, .args = std::move(args)});
}

void Host::Impl::recordEvent(MonitorEvent event) {
  host.monitorEvents_.push_back(std::move(event));
}

void Host::Impl::recordMessage(Message message) { host.messages_.push_back(std::move(message)); }

void Host::Impl::recordSnapshot(PanelSnapshot snapshot) {
  host.panelSnapshots_.push_back(std::move(snapshot));
}

Host::Host(Scene& scene) : scene_(scene), impl_(new Impl(*this)) {}

Host::~Host() {
  if (currentImpl == impl_) currentImpl = nullptr;
  delete impl_;
}

int32_t Host::activate(const Module& module, int32_t version) {
  impl_->reset();
  int32_t result = 0;
  {
    const AllocationWatch watch;
    {
      CurrentHostScope scope(impl_);
      result = module.activateEntry()(version, lookupService, EditSession::begin);
    }
    // The last progress line is erased even when there is no memory left to draw it.
    shieldedCall([&] { impl_->monitors.endActivation(); });
    impl_->allocationFailed = watch.seen();
  }
  return result;
}

bool Host::allocationFailed() const { return impl_->allocationFailed; }

std::vector<Call> Host::callsNamed(const std::string& op) const {
  std::vector<Call> named;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(named),
               [&](const Call& call) { return call.op == op; });
  return named;
}

const std::string& Host::panelError() const { return impl_->panelError; }

}  // namespace modeler

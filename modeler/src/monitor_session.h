// "LWM: Dynamic Monitor": the monitors the plug-in creates during one activation, shown through
// the host's monitor front end, and the stage names the terminal bar infers from the counts the
// plug-in asked for just before each `init`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"

namespace modeler {

class MonitorSession {
 public:
  explicit MonitorSession(Host::Impl& impl);
  ~MonitorSession();
  MonitorSession(const MonitorSession&) = delete;
  MonitorSession& operator=(const MonitorSession&) = delete;

  // The service record the lookup gives.
  static MonitorService* table();

  // Forgets every monitor and hint of the previous activation.
  void clear();
  // Erases a bar that the plug-in left on screen.
  void endActivation();

  // Stage hints: the mesh edit reports each count and the start of the point scan.
  void noteCount(std::string stage) { pendingStage_ = std::move(stage); }
  void notePointScan() { pointScanSeen_ = true; }

  struct Record;

  // The operations of the tables, reached through their C shims.
  ProgressMonitor* create(const char* title);
  void destroy(ProgressMonitor* monitor);
  void init(Record& record, int32_t total);
  int32_t step(Record& record, int32_t increment);
  void done(Record& record);
  // The part of a step that counts it and answers whether to stop, all of one that nothing
  // shows, observes or logs.
  int32_t countStep(Record& record, int32_t increment);

 private:
  std::string takeStage();
  int32_t stopAsked() const;
  void observe(const Record& record, ProgressReport::Kind kind);
  Host::Impl& impl_;
  std::vector<std::unique_ptr<Record>> records_;
  int64_t stepCount_ = 0;
  std::string pendingStage_;
  bool pointScanSeen_ = false;
};

}  // namespace modeler

// The task queue: runs the host's two long operations, the health sync and
// the file upload, one at a time.
//
// addTask() returns at once; every outcome reaches the task's own callbacks.
// With nothing running the task runs at once. A newer upload replaces a
// running upload (the old one is cancelled and hears nothing more); an upload
// that arrives during a sync waits in the one deferred slot (a later upload
// replaces it, silently) and starts when the sync ends; a sync that arrives
// while anything runs is refused with its failure(). For a sync the queue's
// done step runs before the host's success()/failure(), for an upload after.
//
// The queue listens to the link's status: when the watch itself has lost its
// link (a report of unconnected while the device manager no longer holds the
// watch connected, or one that names the current watch; the reports of a
// heart-rate strap, which also say unconnected, change nothing while the
// watch stays connected), the running
// upload is cancelled and gets failure(18, "The Bluetooth connection is
// disconnected, and the current upload task is cancelled"), the running sync
// is cancelled and gets failure(), and a deferred upload is dropped with the
// same failure(18, ...): it never runs later over a newer file.
//
// One instance per engine (instance() / _getInstance()); creating it
// registers it as a connection-status listener (after the host bridge).
// Callbacks may add tasks from inside. Loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "logic/backgroundTask/task_model.h"
#include "logic/link/pelko_listen.h"

namespace pelko {

class Runtime;

// What the queue runs: by default the engine's PelkoUpload and PelkoSync.
struct TaskOperations {
  std::function<void(const UploadModel& model, std::function<void(int, const std::string&)> failure,
                     std::function<void(int)> progress, std::function<void()> success)>
      upload;
  std::function<void()> cancelUpload;
  std::function<void(PelkoChannel* channel, std::function<void()> failure, std::function<void(int)> progress,
                     std::function<void()> success)>
      sync;
  std::function<void()> cancelSync;
};
TaskOperations defaultTaskOperations();

class PelkoBackGroundTask final : public PelkoBlueConnectionStatusListen {
 public:
  static constexpr int kDisconnectedCode = 18;
  static constexpr char kDisconnectedText[] =
      "The Bluetooth connection is disconnected, and the current upload task is cancelled";

  static PelkoBackGroundTask& _getInstance();
  static PelkoBackGroundTask& instance() { return _getInstance(); }

  void addTask(TaskModel task);
  // Makes `task` current and runs it; `done` gets true or false when it has
  // ended by its own means.
  void doSubTask(TaskModel task, std::function<void(bool)> done);
  void upLoad(const UploadModel& model, std::function<void(bool)> done);
  void sync(const SyncModel& model, std::function<void(bool)> done);

  void pelkoBlueConnectionStatusListen(ConnectionStatus status,
                                       const std::optional<std::string>& deviceName) override;

  const std::optional<TaskModel>& currentTask() const { return currentTask_; }
  const std::optional<TaskModel>& deferredTask() const { return deferredTask_; }

  // Replaces what the queue runs (tests).
  void setOperations(TaskOperations operations) { operations_ = std::move(operations); }

  PelkoBackGroundTask(const PelkoBackGroundTask&) = delete;
  PelkoBackGroundTask& operator=(const PelkoBackGroundTask&) = delete;

 private:
  friend class Runtime;
  PelkoBackGroundTask();
  ~PelkoBackGroundTask() override;

  // The done step of the task with this id.
  void done(std::uint64_t id);
  bool watchLostItsLink(const std::optional<std::string>& deviceName) const;

  std::optional<TaskModel> currentTask_;
  std::optional<TaskModel> deferredTask_;
  std::uint64_t currentId_ = 0;
  std::uint64_t nextId_ = 1;
  TaskOperations operations_;
};

}  // namespace pelko

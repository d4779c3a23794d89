/*
 * Decides which task may run, starts it through replaceable operations and cleans up when it ends
 * or the link drops. addTask() either starts a task, parks an upload or refuses a sync;
 * doSubTask() makes it current and hands it to upLoad() or sync(), whose wrapped callbacks lead
 * back to done(). Each started task has its own id, and done() acts only if that id is still
 * current, so a late ending can't clear a newer task. A disconnect empties the whole state first
 * and tells the hosts afterwards.
 */
#include "logic/backgroundTask/pelko_background_task.h"

#include <utility>

#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

std::string taskText(const TaskModel& task) {
  std::string text = toString(task.type);
  if (const UploadModel* upload = task.uploadModel()) text += " ,文件名字：" + upload->fileName;
  return text;
}

}  // namespace

std::string toString(TaskType type) { return type == TaskType::upload ? "TaskType.upload" : "TaskType.sync"; }
std::string toString(TaskLevel) { return "TaskLevel.front"; }

PelkoBackGroundTask& PelkoBackGroundTask::_getInstance() { return Runtime::current().instance<PelkoBackGroundTask>(); }

PelkoBackGroundTask::PelkoBackGroundTask() : operations_(defaultTaskOperations()) {
  // The manager now holds a pointer to this object, which the destructor has to take out again.
  PelkoDeviceManger::instance().setConnectionStatusNotify(this);
}

PelkoBackGroundTask::~PelkoBackGroundTask() {
  // At teardown the runtime or the manager may already be gone, so both are looked up and checked;
  // without the erase the manager would keep a dangling listener.
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  if (PelkoDeviceManger* manager = runtime->find<PelkoDeviceManger>()) {
    std::erase(manager->statusListeners, this);
  }
}

// --- 1. Arbitration --------------------------------------------------------------------

void PelkoBackGroundTask::addTask(TaskModel task) {
  PelkoLog::info("The current incoming task:" + taskText(task));
  // Clearing the current task here lets the new upload fall into the idle branch below. Ids start
  // at 1, so with currentId_ at 0 a late done() of the old upload matches nothing.
  if (task.type == TaskType::upload && currentTask_ && currentTask_->type == TaskType::upload) {
    if (operations_.cancelUpload) operations_.cancelUpload();
    currentTask_.reset();
    currentId_ = 0;
  }
  if (!currentTask_) {
    PelkoLog::info("没有运行的任务，直接执行前台任务");
    if (task.type == TaskType::upload && operations_.cancelUpload) operations_.cancelUpload();
    // Must be read before doSubTask(), which takes the same number and steps nextId_. With nextId_
    // at 5, the callback holds 5, currentId_ becomes 5 and nextId_ 6.
    const std::uint64_t id = nextId_;
    doSubTask(std::move(task), [this, id](bool) { done(id); });
    return;
  }
  PelkoLog::info("The task being performed:" + toString(task.type));
  PelkoLog::info("有正在在进行的任务,首先判断执行的任务时前台任务还是后台任务");
  // Only a sync gets here, since an upload over an upload was handled at the top.
  if (currentTask_->type == TaskType::upload) {
    PelkoLog::info("取消正在运行任务上传,有未完成的上传任务 请稍后再试");
    PelkoLog::info("There are unfinished upload tasks, please try later");
    if (const SyncModel* sync = task.syncModel(); sync && sync->failure) sync->failure();
    return;
  }
  PelkoLog::info("Synchronization task, please try later");
  if (task.type == TaskType::upload) {
    deferredTask_ = std::move(task);
    return;
  }
  if (const SyncModel* sync = task.syncModel(); sync && sync->failure) sync->failure();
}

// --- 2. Running ------------------------------------------------------------------------------

void PelkoBackGroundTask::doSubTask(TaskModel task, std::function<void(bool)> done) {
  currentId_ = nextId_++;
  currentTask_ = std::move(task);
  if (const UploadModel* upload = currentTask_->uploadModel()) {
    PelkoLog::info("执行任务：" + upload->fileName);
    const UploadModel model = *upload;  // the current task may be replaced meanwhile
    upLoad(model, std::move(done));
  } else if (const SyncModel* sync = currentTask_->syncModel()) {
    const SyncModel model = *sync;
    this->sync(model, std::move(done));
  }
}

void PelkoBackGroundTask::upLoad(const UploadModel& model, std::function<void(bool)> done) {
  if (!operations_.upload) return;
  // The host hears first, while this task is still current. If its callback adds another upload,
  // that one replaces this task, and the done() that follows carries an old id and is ignored.
  operations_.upload(
      model,
      [failure = model.failure, done](int code, const std::string& text) {
        if (failure) failure(code, text);
        if (done) done(false);
      },
      model.progress,
      [success = model.success, done] {
        if (success) success();
        if (done) done(true);
      });
}

void PelkoBackGroundTask::sync(const SyncModel& model, std::function<void(bool)> done) {
  if (!operations_.sync) return;
  // Here done() comes first, so a task added from the host's callback finds the queue free, unless
  // a deferred upload has just started.
  operations_.sync(
      model.channel,
      [failure = model.failure, done] {
        if (done) done(false);
        if (failure) failure();
      },
      model.progress,
      [success = model.success, done] {
        if (done) done(true);
        if (success) success();
      });
}

// --- 3. The done step --------------------------------------------------------------------------

void PelkoBackGroundTask::done(std::uint64_t id) {
  if (id != currentId_) return;  // a task that was replaced or cancelled
  currentTask_.reset();
  currentId_ = 0;
  if (deferredTask_) {
    // The slot is emptied before addTask(), because a moved-from optional still counts as filled
    // and the same entry would run again.
    TaskModel next = std::move(*deferredTask_);
    deferredTask_.reset();
    addTask(std::move(next));
  }
}

// --- 4. Connection status ----------------------------------------------------------------------

bool PelkoBackGroundTask::watchLostItsLink(const std::optional<std::string>& deviceName) const {
  const PelkoDeviceManger* manager = Runtime::current().find<PelkoDeviceManger>();
  // Example with watch "A" and strap "B", watch still connected: a report for "A" gives true,
  // while "B" or no name gives false. If both are called "A" the answer is false, as the report
  // can't be told from the strap's.
  if (!manager || !manager->isWatchConnected()) return true;
  // The adapter going off is reported before deviceState follows: a report
  // that names the watch (and not the strap) counts as the watch's own.
  if (!deviceName || !manager->currentDevice || *deviceName != manager->currentDevice->name) return false;
  return !(manager->secondDevice && manager->secondDevice->name == *deviceName);
}

void PelkoBackGroundTask::pelkoBlueConnectionStatusListen(ConnectionStatus status,
                                                          const std::optional<std::string>& deviceName) {
  if (status != ConnectionStatus::unconnected) return;
  // Every state event of a heart-rate strap is reported as unconnected; only
  // the watch's own loss of its link ends the tasks that run over it.
  if (!watchLostItsLink(deviceName)) return;
  PelkoLog::info("Bluetooth disconnected, current task cancelled");
  if (currentTask_) {
    PelkoLog::info("task:" + taskText(*currentTask_));
  } else {
    PelkoLog::info("没有进行的任务");
  }
  // State moves into locals and is reset before any callback runs, so a host that adds a task from
  // its failure() meets an empty queue and its new task isn't wiped here.
  std::optional<TaskModel> current = std::move(currentTask_);
  std::optional<TaskModel> deferred = std::move(deferredTask_);
  currentTask_.reset();
  deferredTask_.reset();
  currentId_ = 0;

  if (current) {
    if (const UploadModel* upload = current->uploadModel()) {
      PelkoLog::info(kDisconnectedText);
      // Cancelled before the host is told, so that an upload added from failure() isn't the one
      // stopped.
      if (operations_.cancelUpload) operations_.cancelUpload();
      if (upload->failure) upload->failure(kDisconnectedCode, kDisconnectedText);
    } else if (const SyncModel* sync = current->syncModel()) {
      if (operations_.cancelSync) operations_.cancelSync();
      if (sync->failure) sync->failure();
    }
  }
  // A deferred upload would otherwise run after the next task, over whatever
  // file the host sent since.
  if (deferred) {
    if (const UploadModel* upload = deferred->uploadModel()) {
      PelkoLog::info(kDisconnectedText);
      if (upload->failure) upload->failure(kDisconnectedCode, kDisconnectedText);
    }
  }
}

}  // namespace pelko

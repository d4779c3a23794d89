/*
 * Binds the task queue's four operations to the upload and sync singletons; the lambdas capture
 * nothing, so each run or cancel looks its singleton up through instance() when it is called.
 */
#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/sync/pelko_sync.h"
#include "logic/upload/pelko_upload.h"

namespace pelko {

TaskOperations defaultTaskOperations() {
  TaskOperations ops;
  // The parameter orders differ: upLoadFile takes failure first, then bytes, name, progress and
  // success.
  ops.upload = [](const UploadModel& model, std::function<void(int, const std::string&)> failure,
                  std::function<void(int)> progress, std::function<void()> success) {
    PelkoUpload::instance().upLoadFile(std::move(failure), model.fileData, model.fileName, std::move(progress),
                                       std::move(success));
  };
  ops.cancelUpload = [] { PelkoUpload::instance().cancelUp(); };
  ops.sync = [](PelkoChannel* channel, std::function<void()> failure, std::function<void(int)> progress,
                std::function<void()> success) {
    PelkoSync::instance().sync(channel, std::move(failure), std::move(progress), std::move(success));
  };
  ops.cancelSync = [] { PelkoSync::instance().cancelSync(); };
  return ops;
}

}  // namespace pelko

#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/tools/pelko_logs.h"
#include "logic/upload/pelko_upload.h"

namespace pelko {

TaskOperations defaultTaskOperations() {
  TaskOperations ops;
  ops.upload = [](const UploadModel& model, std::function<void(int, const std::string&)> failure,
                  std::function<void(int)> progress, std::function<void()> success) {
    PelkoUpload::instance().upLoadFile(std::move(failure), model.fileData, model.fileName, std::move(progress),
                                       std::move(success));
  };
  ops.cancelUpload = [] { PelkoUpload::instance().cancelUp(); };
  // The health sync is not part of this build yet: a sync fails at once.
  ops.sync = [](PelkoChannel*, std::function<void()> failure, std::function<void(int)>, std::function<void()>) {
    PelkoLog::info("蓝牙未连接同步数据失败");
    if (failure) failure();
  };
  ops.cancelSync = [] {};
  return ops;
}

}  // namespace pelko

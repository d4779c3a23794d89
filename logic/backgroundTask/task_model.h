// The tasks of the task queue: a file upload or a health sync, with the
// host's callbacks.
//
// Plain values; copying a task copies its callbacks (and the file). The queue
// arbitrates by `type` and runs a task by the kind of its `model`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace pelko {

class PelkoChannel;

enum class TaskType { upload, sync };
enum class TaskLevel { front };  // set on every task; decides nothing
// "TaskType.upload", "TaskLevel.front"...
std::string toString(TaskType type);
std::string toString(TaskLevel level);

struct UploadModel {
  std::string fileName;
  std::vector<std::uint8_t> fileData;
  std::function<void()> success;
  std::function<void(int code, const std::string& text)> failure;
  std::function<void(int percent)> progress;
};

struct SyncModel {
  PelkoChannel* channel = nullptr;  // handed to the sync, never read
  std::function<void()> success;
  std::function<void()> failure;
  std::function<void(int percent)> progress;
};

struct TaskModel {
  TaskLevel level = TaskLevel::front;
  TaskType type = TaskType::sync;
  std::variant<UploadModel, SyncModel> model;

  static TaskModel upload(UploadModel model) { return TaskModel{TaskLevel::front, TaskType::upload, std::move(model)}; }
  static TaskModel sync(SyncModel model) { return TaskModel{TaskLevel::front, TaskType::sync, std::move(model)}; }

  const UploadModel* uploadModel() const { return std::get_if<UploadModel>(&model); }
  const SyncModel* syncModel() const { return std::get_if<SyncModel>(&model); }
};

}  // namespace pelko

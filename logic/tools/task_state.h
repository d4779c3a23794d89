// The busy flag of the first-in first-out work queues.
#pragma once

namespace pelko {

enum class TaskState {
  start,      // no worker runs
  inProcess,  // a worker handles the queue
};

}  // namespace pelko

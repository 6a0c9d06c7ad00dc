#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/xml_catalogue.h"
#include "requests/worker_messages.h"

class Orvane;

// One long step of the window, handed to a worker process (this program in worker mode).
struct WorkerRequest {
    request::Any request;
    std::string_view label;  // what the progress dialog says is happening (UTF-8)
};

struct WorkerOutcome {
    enum class Kind { Done, Failed, Cancelled };
    Kind kind = Kind::Cancelled;
    QString failure;                        // for Failed: a plain description
    std::vector<CatalogueEntry> catalogue;  // what a load sent, in order
    // What an extraction wrote under another name: paths below its directory ("/" between
    // components) and the names as the archives hold them.
    std::vector<std::pair<std::string, std::string>> renamed;
};

// Runs the request in a worker process while the window's event loop goes on serving
// timers and repaints (user input waits, as it did while a step blocked the window; drops
// are refused). When no result has come after 0.5 s, a modal progress dialog with
// `step.label`, the worker's progress and "キャンセル" appears. Returns once the worker
// has ended, or as soon as the user cancels or the application quits: the worker is then
// killed and reaped at once. A worker that dies or cannot start is a failure that says so.
WorkerOutcome run_in_worker(Orvane& window, const WorkerRequest& step);

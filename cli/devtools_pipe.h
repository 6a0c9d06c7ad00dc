#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include <QJsonObject>
#include <QString>

#include "platform/child_processes.h"

// The DevTools protocol over a browser's pipe (--remote-debugging-pipe): each message one JSON
// object ended by a NUL byte; a command carries an id that its reply repeats, an event its
// method, and, from a page attached flat, the sessionId of that page.
class DevToolsPipe {
public:
    explicit DevToolsPipe(platform::PipedChild& browser) : browser_(browser) {}

    struct Reply {
        enum class Kind { Answered, Refused, BrowserEnded, NoAnswer, Interrupted };
        Kind kind;
        QJsonObject result;  // the reply's result, or the event's params
        std::string error;   // the browser's own words when it refused
        explicit operator bool() const { return kind == Kind::Answered; }
    };

    using Deadline = std::chrono::steady_clock::time_point;

    // Sends a command (to the page of `session`, or to the browser when it is empty) and waits
    // for its reply.
    Reply call(const QString& method, const QJsonObject& params, const QString& session,
               Deadline deadline);
    // Waits for the event `method` of the page of `session`; events that came before it are
    // passed over.
    Reply wait_for_event(const QString& method, const QString& session, Deadline deadline);

private:
    // The next message, parsed; a reply of Kind other than Answered when none came.
    Reply next_message(Deadline deadline);

    platform::PipedChild& browser_;
    std::string received_;
    std::deque<QJsonObject> events_;
    int last_id_ = 0;
};

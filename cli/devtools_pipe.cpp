/*
 * Exchanges NUL-ended JSON messages with a browser over its pipe, one command at a time. Both call
 * and wait_for_event read through next_message; an event that arrives while call waits for its
 * reply is queued in events_, where wait_for_event looks first. So an event is not lost when it
 * overtakes the reply to the command that caused it.
 */
#include "cli/devtools_pipe.h"

#include <QJsonDocument>

namespace {

DevToolsPipe::Reply stopped(platform::PipedChild::Transfer transfer) {
    using Kind = DevToolsPipe::Reply::Kind;
    switch (transfer) {
    case platform::PipedChild::Transfer::TimedOut: return {Kind::NoAnswer, {}, {}};
    case platform::PipedChild::Transfer::Interrupted: return {Kind::Interrupted, {}, {}};
    // Callers pass only transfers that are not Done, so whatever remains here counts as an ended
    // browser.
    default: return {Kind::BrowserEnded, {}, {}};
    }
}

}  // namespace

DevToolsPipe::Reply DevToolsPipe::next_message(Deadline deadline) {
    while (true) {
        if (const std::size_t end = received_.find('\0'); end != std::string::npos) {
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray(received_.data(), static_cast<qsizetype>(end)));
            // The NUL goes too; bytes after it stay in received_ for the next call, since they may
            // already belong to another message.
            received_.erase(0, end + 1);
            if (document.isObject()) {
                return {Reply::Kind::Answered, document.object(), {}};
            }
            continue;
        }
        // The deadline is a point in time, so repeated reads do not extend the wait.
        if (const auto transfer = browser_.receive(received_, deadline);
            transfer != platform::PipedChild::Transfer::Done) {
            return stopped(transfer);
        }
    }
}

DevToolsPipe::Reply DevToolsPipe::call(const QString& method, const QJsonObject& params,
                                       const QString& session, Deadline deadline) {
    const int id = ++last_id_;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty()) {
        command.insert("sessionId", session);
    }
    QByteArray bytes = QJsonDocument(command).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    if (const auto sent =
            browser_.send(std::string_view(bytes.constData(), bytes.size()), deadline);
        sent != platform::PipedChild::Transfer::Done) {
        return stopped(sent);
    }
    while (true) {
        Reply message = next_message(deadline);
        if (!message) {
            return message;
        }
        const QJsonObject& object = message.result;
        // A message without an id is taken as an event. A reply with another id, such as a late
        // one to a call that ran out of time, matches neither branch and is dropped.
        if (!object.contains("id")) {
            events_.push_back(object);
        } else if (object.value("id").toInt() == id) {
            if (object.contains("error")) {
                return {Reply::Kind::Refused,
                        {},
                        object.value("error").toObject().value("message").toString().toStdString()};
            }
            return {Reply::Kind::Answered, object.value("result").toObject(), {}};
        }
    }
}

DevToolsPipe::Reply DevToolsPipe::wait_for_event(const QString& method, const QString& session,
                                                 Deadline deadline) {
    const auto wanted = [&](const QJsonObject& object) {
        return object.value("method").toString() == method &&
               object.value("sessionId").toString() == session;
    };
    // Each event looked at leaves the queue, wanted or not, so events have to be waited for in the
    // order they arrive.
    while (!events_.empty()) {
        const QJsonObject event = events_.front();
        events_.pop_front();
        if (wanted(event)) {
            return {Reply::Kind::Answered, event.value("params").toObject(), {}};
        }
    }
    while (true) {
        Reply message = next_message(deadline);
        if (!message || wanted(message.result)) {
            if (message) {
                message.result = message.result.value("params").toObject();
            }
            return message;
        }
    }
}

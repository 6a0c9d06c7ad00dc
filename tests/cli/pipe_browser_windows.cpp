// A browser stand-in for Windows that speaks the DevTools pipe as Chromium does there: NUL-ended
// JSON commands on its C runtime's descriptor 3, replies and events on 4. It prints every page
// as a small fake PDF, but on the page that holds the text of PIPE_BROWSER_TRIGGER it misbehaves
// as PIPE_BROWSER_MODE says:
//   dies      exits at once, with last words on standard error
//   hangs     stops answering anything, its helper process still running
// With PIPE_BROWSER_MODE "pipeless" it is a browser without the pipe: started with it, it ends
// at once; with --print-to-pdf=PATH it writes the fake PDF there.
// Each start writes the process id of its helper (this program started again with "--helper",
// which only waits) to PIPE_BROWSER_LOG\browser-ITS_OWN_PROCESS_ID.
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUrl>

namespace {

const QByteArray stand_in_pdf = "%PDF-1.4 stand-in\n";

// A file of its own, named after its process, that holds its helper's process id: stand-ins
// started at once by several workers cannot lose each other's lines.
void log_start(qint64 browser, qint64 helper) {
    QFile file(QDir(qEnvironmentVariable("PIPE_BROWSER_LOG")).filePath("browser-%1").arg(browser));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(helper));
    }
}

void send(const QJsonObject& message) {
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    for (qsizetype sent = 0; sent < bytes.size();) {
        const int written =
            _write(4, bytes.constData() + sent, static_cast<unsigned>(bytes.size() - sent));
        if (written <= 0) {
            std::exit(1);
        }
        sent += written;
    }
}

[[noreturn]] void hang() {
    while (true) {
        QThread::sleep(60);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.contains("--helper")) {
        hang();
    }
    // Its helper keeps no copy of the pipe, as Chromium's own processes keep none: the pipe
    // breaks when the stand-in dies.
    QProcess starter;
    starter.setProgram(application.applicationFilePath());
    starter.setArguments({"--helper"});
    starter.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* process) { process->inheritHandles = false; });
    qint64 helper = 0;
    starter.startDetached(&helper);
    log_start(application.applicationPid(), helper);
    const QString mode = qEnvironmentVariable("PIPE_BROWSER_MODE");
    const QByteArray trigger = qEnvironmentVariable("PIPE_BROWSER_TRIGGER").toUtf8();
    if (mode == "pipeless") {
        for (const QString& argument : arguments) {
            if (argument.startsWith("--print-to-pdf=")) {
                QFile pdf(argument.mid(argument.indexOf('=') + 1));
                return pdf.open(QIODevice::WriteOnly) && pdf.write(stand_in_pdf) ? 0 : 1;
            }
        }
        return 0;
    }
    if (!arguments.contains("--remote-debugging-pipe")) {
        std::fputs("stand-in: started without its pipe\n", stderr);
        return 2;
    }

    QByteArray pending;
    int number = 0;
    char buffer[65536];
    while (true) {
        const int got = _read(3, buffer, sizeof buffer);
        if (got <= 0) {
            return 0;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\0'); end >= 0; end = pending.indexOf('\0')) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            const QString method = command.value("method").toString();
            const QJsonValue session = command.value("sessionId");
            QJsonObject result;
            if (method == "Target.createTarget") {
                result = {{"targetId", QString("target-%1").arg(number)}};
            } else if (method == "Target.attachToTarget") {
                result = {{"sessionId", QString("session-%1").arg(number)}};
            } else if (method == "Page.navigate") {
                QFile page(
                    QUrl(command.value("params").toObject().value("url").toString()).toLocalFile());
                const bool misbehaves =
                    page.open(QIODevice::ReadOnly) && page.readAll().contains(trigger);
                if (misbehaves && mode == "dies") {
                    std::fputs("simulated crash\n", stderr);
                    std::fflush(stderr);
                    std::_Exit(3);
                }
                if (misbehaves && mode == "hangs") {
                    hang();
                }
                send({{"id", command.value("id")},
                      {"result", QJsonObject{{"frameId", "frame"}}},
                      {"sessionId", session}});
                send({{"method", "Page.loadEventFired"},
                      {"params", QJsonObject{{"timestamp", 1}}},
                      {"sessionId", session}});
                ++number;
                continue;
            } else if (method == "Page.printToPDF") {
                result = {{"data", QString::fromLatin1(stand_in_pdf.toBase64())}};
            }
            QJsonObject reply{{"id", command.value("id")}, {"result", result}};
            if (!session.isUndefined()) {
                reply.insert("sessionId", session);
            }
            send(reply);
            ++number;
        }
    }
}

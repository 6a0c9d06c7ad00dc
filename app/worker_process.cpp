#include "app/worker_process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
#include <string_view>

#include "app/orvane.h"
#include "platform/memory_cap.h"
#include "platform/worker_frames.h"
#include "platform/worker_pool.h"

namespace {

constexpr int patience_ms = 500;
// A worker extracting small members reports thousands of them a second, and each new value
// repaints the bar at once: the dialog shows the latest at most this often.
constexpr int refresh_ms = 50;

QString text_of(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString death_of(const QProcess& worker) {
    if (worker.exitStatus() == QProcess::CrashExit) {
        return QStringLiteral("作業用のプロセスが異常終了しました（シグナル %1）")
            .arg(worker.exitCode());
    }
    if (worker.exitCode() != 0) {
        return QStringLiteral("作業用のプロセスが終了コード %1 で終了しました")
            .arg(worker.exitCode());
    }
    return QStringLiteral("作業用のプロセスが結果を返さずに終了しました");
}

// The dialog, made only once the wait has lasted: a step that ends quickly shows nothing.
class ProgressView {
public:
    ProgressView(Orvane& window, const QString& label) : window_(window), label_(label) {
        refresh_.setSingleShot(true);
        refresh_.setInterval(refresh_ms);
        QObject::connect(&refresh_, &QTimer::timeout, [this] { apply(); });
    }

    template <typename Cancel>
    void show(Cancel on_cancel) {
        dialog_ =
            std::make_unique<QProgressDialog>(label_, QStringLiteral("キャンセル"), 0, 0, &window_);
        // Values go to the bar itself: QProgressDialog::setValue would run a nested event
        // loop of its own inside the worker's message handler.
        bar_ = new QProgressBar(dialog_.get());
        bar_->setFormat(QStringLiteral("%v / %m"));
        dialog_->setBar(bar_);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, on_cancel);
        apply();
        dialog_->show();
    }

    void set_progress(long long done, long long total) {
        done_ = done;
        total_ = total;
        refresh_soon();
    }

    void set_found(long long count) {
        found_ = count;
        refresh_soon();
    }

private:
    void refresh_soon() {
        if (dialog_ && !refresh_.isActive()) {
            refresh_.start();
        }
    }

    void apply() {
        if (!dialog_) {
            return;
        }
        if (total_ > 0) {
            bar_->setRange(0, static_cast<int>(total_));
            bar_->setValue(static_cast<int>(done_));
        }
        if (found_ >= 0) {
            dialog_->setLabelText(label_ +
                                  QStringLiteral("\n見つかったXMLファイル: %1").arg(found_));
        }
    }

    Orvane& window_;
    QString label_;
    std::unique_ptr<QProgressDialog> dialog_;
    QProgressBar* bar_ = nullptr;
    long long done_ = 0;
    long long total_ = 0;
    long long found_ = -1;
    QTimer refresh_;
};

}  // namespace

WorkerOutcome run_in_worker(Orvane& window, const WorkerRequest& step) {
    WorkerOutcome outcome;
    bool ended = false;
    bool patience_over = false;
    QEventLoop loop;
    ProgressView view(window, text_of(step.label));
    std::string pending;

    QProcess worker;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The window runs one worker at a time.
    environment.insert(
        QString::fromLatin1(platform::worker_mode_variable),
        QString::fromStdString(platform::worker_mode_value(0, worker_address_space_cap(1))));
    worker.setProcessEnvironment(environment);
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    const auto end_with = [&](WorkerOutcome::Kind kind, const QString& failure = {}) {
        if (!ended) {
            ended = true;
            outcome.kind = kind;
            outcome.failure = failure;
        }
        loop.quit();
    };
    const auto handle = [&](std::string_view line) {
        std::optional<reply::Any> message = reply::parse(line);
        if (!message) {
            return;
        }
        if (auto* progress = std::get_if<reply::Progress>(&*message)) {
            view.set_progress(progress->done, progress->total);
        } else if (auto* found = std::get_if<reply::Found>(&*message)) {
            view.set_found(found->count);
        } else if (auto* file = std::get_if<reply::File>(&*message)) {
            outcome.catalogue.push_back(
                {std::move(file->path), std::move(file->display), std::move(file->stylesheet)});
        } else if (auto* renamed = std::get_if<reply::Renamed>(&*message)) {
            outcome.renamed.emplace_back(std::move(renamed->written), std::move(renamed->archived));
        } else if (auto* failed = std::get_if<reply::Failed>(&*message)) {
            end_with(WorkerOutcome::Kind::Failed, text_of(failed->text));
        } else {
            end_with(WorkerOutcome::Kind::Done);
        }
    };
    // The worker's messages are its reply lines. Of the progress lines read together only the
    // last of each kind counts: the others are not even parsed.
    const auto read_messages = [&] {
        pending += worker.readAllStandardOutput().toStdString();
        const std::string lines = platform::worker_frames::take_message_texts(pending);
        std::string_view latest_progress;
        std::string_view latest_found;
        std::size_t start = 0;
        for (std::size_t end = lines.find('\n'); end != std::string::npos;
             end = lines.find('\n', start)) {
            const std::string_view line = std::string_view(lines).substr(start, end - start);
            if (reply::is_of_kind(line, reply::Progress::kind)) {
                latest_progress = line;
            } else if (reply::is_of_kind(line, reply::Found::kind)) {
                latest_found = line;
            } else {
                handle(line);
            }
            start = end + 1;
        }
        handle(latest_progress);
        handle(latest_found);
    };
    QObject::connect(&worker, &QProcess::readyReadStandardOutput, read_messages);
    QObject::connect(&worker, &QProcess::finished, [&] {
        read_messages();
        end_with(WorkerOutcome::Kind::Failed, death_of(worker));
    });
    QObject::connect(&worker, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            end_with(WorkerOutcome::Kind::Failed,
                     QStringLiteral("作業用のプロセスを起動できません: ") + worker.errorString());
        }
    });
    QTimer patience;
    patience.setSingleShot(true);
    patience.setTimerType(Qt::PreciseTimer);
    QObject::connect(&patience, &QTimer::timeout, [&] {
        patience_over = true;
        loop.quit();
    });

    worker.start(QCoreApplication::applicationFilePath(), {});
    // The one request, then the word that no other follows. The channel stays open while the
    // worker lives: its end tells the worker that the window is gone.
    worker.write(QByteArray::fromStdString(
        platform::worker_frames::message_frame(0, request::line_of(step.request)) +
        platform::worker_frames::control_frame()));
    patience.start(patience_ms);

    window.worker_running = true;
    if (!ended) {  // a program that cannot start says so at once
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!ended && patience_over) {
        view.show([&loop] { loop.quit(); });
        loop.exec();
    }
    window.worker_running = false;

    // Cancelled, or the application is quitting: nothing the worker does counts any more.
    QObject::disconnect(&worker, nullptr, nullptr, nullptr);
    if (worker.state() != QProcess::NotRunning) {
        worker.kill();
        worker.waitForFinished(-1);
    }
    if (!ended) {
        outcome = WorkerOutcome{};
    }
    return outcome;
}

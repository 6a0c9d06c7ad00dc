#include "app/worker_process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <charconv>
#include <memory>
#include <string_view>

#include "app/orvane.h"
#include "app/worker_mode.h"
#include "app/worker_protocol.h"

namespace {

constexpr int patience_ms = 500;
// A worker extracting small members reports thousands of them a second, and each new value
// repaints the bar at once: the dialog shows the latest at most this often.
constexpr int refresh_ms = 50;

QString text_of(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

long long number(const std::string& word) {
    long long value = -1;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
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

bool is_message(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ';
}

}  // namespace

WorkerOutcome run_in_worker(Orvane& window, const WorkerRequest& request) {
    WorkerOutcome outcome;
    bool ended = false;
    bool patience_over = false;
    QEventLoop loop;
    ProgressView view(window, text_of(request.label));
    std::string pending;

    QProcess worker;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(worker_mode_variable), QStringLiteral("1"));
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
        const auto words = parse_message_line(line);
        if (!words || words->empty()) {
            return;
        }
        const std::string& name = words->front();
        if (name == worker_message::progress && words->size() == 3) {
            view.set_progress(number((*words)[1]), number((*words)[2]));
        } else if (name == worker_message::found && words->size() == 2) {
            view.set_found(number((*words)[1]));
        } else if (name == worker_message::file && (words->size() == 3 || words->size() == 4)) {
            CatalogueEntry entry{std::move((*words)[1]), std::move((*words)[2]), {}};
            if (words->size() == 4) {
                entry.stylesheet = std::move((*words)[3]);
            }
            outcome.catalogue.push_back(std::move(entry));
        } else if (name == worker_message::renamed && words->size() == 3) {
            outcome.renamed.emplace_back(std::move((*words)[1]), std::move((*words)[2]));
        } else if (name == worker_message::failed && words->size() == 2) {
            end_with(WorkerOutcome::Kind::Failed, text_of((*words)[1]));
        } else if (name == worker_message::done) {
            end_with(WorkerOutcome::Kind::Done);
        }
    };
    // Of the progress lines read together only the last of each kind counts: the others are
    // not even parsed.
    const auto read_messages = [&] {
        pending += worker.readAllStandardOutput().toStdString();
        std::string_view latest_progress;
        std::string_view latest_found;
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            const std::string_view line = std::string_view(pending).substr(start, end - start);
            if (is_message(line, worker_message::progress)) {
                latest_progress = line;
            } else if (is_message(line, worker_message::found)) {
                latest_found = line;
            } else {
                handle(line);
            }
            start = end + 1;
        }
        handle(latest_progress);
        handle(latest_found);
        pending.erase(0, start);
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

    std::vector<std::string_view> words(request.words.begin(), request.words.end());
    worker.start(QCoreApplication::applicationFilePath(), {});
    worker.write(QByteArray::fromStdString(message_line(words)));
    worker.closeWriteChannel();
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

#pragma once

#include <QtGlobal>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#if defined(Q_OS_LINUX)
#include "platform/test_support.h"
#endif

// The processes this test process has started and not yet reaped, where /proc tells them
// (Linux); empty elsewhere.
inline std::vector<qint64> child_processes() {
    std::vector<qint64> children;
#if defined(Q_OS_LINUX)
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& pid : file.readAll().split(' ')) {
            if (!pid.trimmed().isEmpty()) {
                children.push_back(pid.trimmed().toLongLong());
            }
        }
    }
#endif
    return children;
}

// How long the calling thread has waited for a processor so far, in milliseconds, where the
// system tells it (Linux's schedstat); 0 elsewhere. A machine busy with other work delays the
// event loop without any fault of the program.
inline qint64 runqueue_wait_ms() {
#if defined(Q_OS_LINUX)
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (schedstat.open(QIODevice::ReadOnly)) {
        return schedstat.readAll().split(' ').value(1).toLongLong() / 1000000;
    }
#endif
    return 0;
}

// Watches one long step of the window from the event loop it must keep serving: the
// longest time the loop went without serving a 10 ms timer until the watch acted (less the
// time its thread only waited for a processor), when the
// progress dialog first showed and what it said, and the worker process. Once the dialog
// has been up for `act_after_ms`, it cancels the dialog or kills the worker, as asked.
// Where it can (Linux), it holds the worker stopped once `hold_worker_when` says so and lets
// it go on just before acting: the step then outlasts the dialog's delay however fast the
// machine, and the worker has told what it had done until then.
class StepWatch : public QObject {
public:
    enum class Then { Wait, Cancel, KillWorker };

    explicit StepWatch(Then then, int act_after_ms = 200)
        : then_(then), act_after_ms_(act_after_ms) {
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        since_start_.start();
        since_tick_.start();
        waited_ms_ = runqueue_wait_ms();
        timer_.start(10);
    }
    ~StepWatch() override { release_worker(); }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    void hold_worker_when(std::function<bool(qint64 worker)> ready) {
        hold_when_ = std::move(ready);
    }

    qint64 longest_gap_ms = 0;
    std::optional<qint64> dialog_after_ms;  // from the watch's start
    QString label;                          // the dialog's text when it was acted on
    QString cancel_text;
    int bar_value = -1;
    int bar_maximum = -1;
    bool modal = false;
    qint64 worker = 0;
    QByteArray worker_limits;  // the worker's /proc limits while it ran

private:
    void tick() {
        const qint64 waited = runqueue_wait_ms();
        const qint64 gap = since_tick_.restart() - (waited - waited_ms_);
        waited_ms_ = waited;
        if (!acted_) {
            longest_gap_ms = std::max(longest_gap_ms, gap);
        }
        if (worker == 0 && !child_processes().empty()) {
            worker = child_processes().front();
        }
#if defined(Q_OS_LINUX)
        if (worker != 0 && !held_ && !acted_ && hold_when_ && hold_when_(worker)) {
            platform::test_support::send_signal(worker, platform::test_support::Signal::Stop);
            held_ = true;
        }
#endif
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        if (!dialog_after_ms) {
            dialog_after_ms = since_start_.elapsed();
        }
        if (acted_ || since_start_.elapsed() - *dialog_after_ms < act_after_ms_) {
            return;
        }
        acted_ = true;
        release_worker();
        QFile limits(QStringLiteral("/proc/%1/limits").arg(worker));
        if (worker != 0 && limits.open(QIODevice::ReadOnly)) {
            worker_limits = limits.readAll();
        }
        label = dialog->labelText();
        modal = dialog->isModal();
        auto* button = dialog->findChild<QPushButton*>();
        if (button != nullptr) {
            cancel_text = button->text();
        }
        if (auto* bar = dialog->findChild<QProgressBar*>()) {
            bar_value = bar->value();
            bar_maximum = bar->maximum();
        }
        if (then_ == Then::Cancel && button != nullptr) {
            button->click();  // as the user does
        } else if (then_ == Then::KillWorker && worker != 0) {
#if defined(Q_OS_LINUX)
            platform::test_support::send_signal(worker, platform::test_support::Signal::Kill);
#endif
        }
    }

    void release_worker() {
#if defined(Q_OS_LINUX)
        if (held_) {
            platform::test_support::send_signal(worker, platform::test_support::Signal::Continue);
            held_ = false;
        }
#endif
    }

    Then then_;
    int act_after_ms_;
    bool acted_ = false;
    bool held_ = false;
    std::function<bool(qint64)> hold_when_;
    QTimer timer_;
    QElapsedTimer since_start_;
    QElapsedTimer since_tick_;
    qint64 waited_ms_ = 0;
};

// The address-space cap in a /proc limits text, in bytes; nullopt when unlimited or absent.
inline std::optional<qulonglong> address_space_cap(const QByteArray& limits) {
    for (const QByteArray& line : limits.split('\n')) {
        if (line.startsWith("Max address space")) {
            const QList<QByteArray> fields = line.mid(17).simplified().split(' ');
            bool number = false;
            const qulonglong soft = fields.value(0).toULongLong(&number);
            return number ? std::optional(soft) : std::nullopt;
        }
    }
    return std::nullopt;
}

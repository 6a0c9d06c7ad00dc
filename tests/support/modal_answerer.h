#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

// Answers the modal dialogs and message boxes that a window operation opens, so that a
// test can drive the operation synchronously. While it lives, every message box is
// recorded and closed, every file dialog is answered with the queued paths (an empty
// path, or none left, cancels it), and every input dialog with the queued texts (a null
// text, or none left, cancels it).
class ModalAnswerer : public QObject {
public:
    struct Message {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QWidget* parent;
    };

    ModalAnswerer() {
        // The toolkit's own file dialogs: a native one (Windows) runs the system's loop, out of
        // the reach of a timer on this one.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start(5);
    }

    // The next file dialog returns this path; an empty one cancels it.
    void queue_dialog_answer(const QString& path) { dialog_answers_.append(path); }

    // The next input dialog is answered with this text; a null one cancels it.
    void queue_input_answer(const QString& text) { input_answers_.append(text); }

    struct Input {
        QString title;
        QString label;
        QLineEdit::EchoMode echo;
        QString ok_text;
        QString cancel_text;
    };

    QList<Message> messages;
    QStringList dialog_captions;
    QList<Input> inputs;

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.append({box->icon(), box->windowTitle(), box->text(), box->parentWidget()});
            box->done(QMessageBox::Ok);
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            inputs.append({input->windowTitle(), input->labelText(), input->textEchoMode(),
                           input->okButtonText(), input->cancelButtonText()});
            const QString text = input_answers_.isEmpty() ? QString() : input_answers_.takeFirst();
            if (text.isNull()) {
                input->reject();
            } else {
                input->setTextValue(text);
                input->accept();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog_captions.append(dialog->windowTitle());
            const QString path =
                dialog_answers_.isEmpty() ? QString() : dialog_answers_.takeFirst();
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                // QFileDialog::accept() is protected; the public QDialog one dispatches to it.
                static_cast<QDialog*>(dialog)->accept();
            }
        }
    }

    QTimer timer_;
    QStringList dialog_answers_;
    QStringList input_answers_;
};

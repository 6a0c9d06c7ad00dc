#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tests/support/temp_variable.h"

// Runs the built orvane-cli (its path comes from the build) and collects what it did.
struct CliRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun run_cli(
    const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QString& working_directory = QString()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!working_directory.isEmpty()) {
        process.setWorkingDirectory(working_directory);
    }
    process.start(QStringLiteral(ORVANE_CLI), arguments);
    process.waitForFinished(600'000);
    CliRun run;
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The environment with a private temporary directory, so a test can see what a run leaves there.
inline QProcessEnvironment environment_with_temp(const QString& temp_directory) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(temp_dir_variable), temp_directory);
    return environment;
}

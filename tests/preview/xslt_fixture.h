#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

#include "platform/test_support.h"

#include "platform/native_path.h"

// A scratch folder of XML and XSL files for one test case.
class XsltFixture {
public:
    // `name` may hold folders ("sub/a.xsl") and Japanese letters.
    void write(const QString& name, const QByteArray& content) {
        const QString target = dir_.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    std::string path(const QString& name) const {
        return encode_native_path(dir_.filePath(name)).toStdString();
    }
    QString folder() const { return dir_.path(); }
    // The folder as a native path: the package root of the files written here.
    std::string root() const { return encode_native_path(dir_.path()).toStdString(); }

private:
    QTemporaryDir dir_;
};

// An XSLT 1.0 stylesheet around `body`; `declarations` adds namespaces and attributes to its
// root. (The namespace URI stays out of the tests' multi-line literals, which moc misreads
// when they hold "//".)
inline QByteArray stylesheet(const QByteArray& body, const QByteArray& declarations = {}) {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" " +
           declarations + ">" + body + "</xsl:stylesheet>";
}

// Collects what is written to the process's standard error while it lives.
using StderrCapture = platform::test_support::StandardErrorCapture;

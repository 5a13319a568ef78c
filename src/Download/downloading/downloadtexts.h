/*
 * Keeps fixed English messages and titles as namespace constants. Being const, they give every
 * source file that includes them its own QString objects, while QStringLiteral lays the characters
 * out as static data, so start-up copies no text to the heap.
 */
#pragma once
// Texts of the download page that more than one place uses.
#include <QString>

namespace downloadtexts {

const QString kLoginFailed =
    QStringLiteral("Login failed, Please check your user name or password!");
const QString kLoginFailedTitle = QStringLiteral("Login failed");
const QString kAnalysisFalied = QStringLiteral("Analysis falied!");
const QString kAnalysisFailed = QStringLiteral("Analysis failed!");
const QString kUrlError = QStringLiteral("Url is error!");
const QString kErrorTitle = QStringLiteral("Error");
const QString kCreateFileFailed = QStringLiteral("Create file failed!");
const QString kUrlPathMismatch = QStringLiteral("the number of url is not equal the number of path");
const QString kCombineFailed = QStringLiteral("Combin files failed, Please retry!");
const QString kDuplicate = QStringLiteral("This task has been in the download list!");
const QString kDuplicateTitle = QStringLiteral("Downloader");

}  // namespace downloadtexts

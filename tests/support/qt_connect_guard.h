#pragma once
// Qt reports a connection to a misspelt signal or slot only as a warning at
// run time. Test programs turn that warning into a test failure.
#include <QtGlobal>
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

inline QtMessageHandler& previousQtMessageHandler() {
  static QtMessageHandler previous = nullptr;
  return previous;
}

inline void failOnBadConnectHandler(QtMsgType type, const QMessageLogContext& context,
                                    const QString& message) {
  if (message.startsWith(QLatin1String("QObject::connect")) ||
      message.startsWith(QLatin1String("QObject::disconnect")))
    ADD_FAILURE() << "Qt connection warning: " << message.toStdString();
  if (QtMessageHandler previous = previousQtMessageHandler()) previous(type, context, message);
}

inline void failOnBadConnect() {
  previousQtMessageHandler() = qInstallMessageHandler(failOnBadConnectHandler);
}

}  // namespace testsupport

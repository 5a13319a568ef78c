#pragma once
// The state of a download row. There is no finished state: a finished row
// leaves the list.
#include <QMetaType>

enum QProgressState {
  StateFailed = 1,
  StateWaiting = 2,
  StateAnalysing = 3,
  StateAnalysisPaused = 4,
  StateDownloading = 5,
  StateDownloadPaused = 6,
};
Q_DECLARE_METATYPE(QProgressState)

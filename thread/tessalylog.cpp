// The thread library carries no engine log: debug output goes nowhere.
#include "base/zmbase.h"

void CZMBase::DebugLog(const char*, ...) {}

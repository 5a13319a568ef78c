/*
 * Registers the compiled-in check-box pictures once, through a function-local static.
 */
#include "checkboxresources.h"

#include <QtGlobal>

static bool registerCheckBoxResources() {
  Q_INIT_RESOURCE(checkbox);
  return true;
}

void initCheckBoxResources() {
  static const bool registered = registerCheckBoxResources();
  (void)registered;
}

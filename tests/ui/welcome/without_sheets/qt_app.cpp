/*
 * Sets up the Qt application these tests run in.
 */
#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

#include "ui/content/tab_kind/tab_view.h"

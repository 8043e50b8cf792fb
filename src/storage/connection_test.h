#pragma once

// The connection dialog's test: ConnectionManager::test_connection opens a throw-away connection
// (and a tunnel of its own) with the settings as edited and releases everything afterwards. It
// never asks for a secret, never reads the typed ones and leaves every cache of the manager alone.

#include "storage/connection_manager.h"

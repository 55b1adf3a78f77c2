#pragma once

#include <string>

#include "dupe/dupe_session.h"

namespace zembra {

class TRegStorage;

// The dupe server used when the settings name none: an address kept in scrambled form.
std::string builtInDupeServer();

// The server and account of the settings dupeServer, dupeUser and dupePassword, with their
// defaults, read anew at each call.
DupeAccount dupeAccountFromSettings(TRegStorage& settings);

}  // namespace zembra

// Favourite-language exports of the store.
//
// The list itself is the process's language list (runtime/languages.h); the
// store keeps only the names of all favourites (one text of 261 units) and
// the preferred language's details (the first 1,040 bytes of the text
// settings) in the shared block. The list's file is "CV8_language_choices.ini"
// in the user read-write folder named in the block; while that folder is
// empty there is no file, and loading and saving fail.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/languages.h"
#include "settings_store/keelbox8.h"

namespace keelbox {

// The favourites file's full name; empty while the user read-write folder is.
std::u16string FavouriteLanguagesFilename();

}  // namespace keelbox

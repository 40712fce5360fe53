// The process's view of the shared settings block, and the helpers every unit
// of the store uses to read and write it.
//
// `TKeelboxShared` maps the block; one instance per process, made by
// `SetupKeelboxSharing`. A second call maps the block again and keeps the
// earlier view alive until the library unloads, so pointers handed out before
// stay valid; when the new mapping fails the one that worked is kept.
//
// Every helper here works on the block through `Block()` and does nothing
// (returns 0, false or empty) while no block is mapped. Texts read from the
// block are bounded by their slot length: a peer process may leave a slot
// without its terminating NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/flexible_size_map.h"
#include "settings_store/keelbox_block.h"

namespace keelbox {

// The named mapping of the block; adds nothing to the runtime's map.
class TFixedMap : public rt::TFlexibleSizeMap {
 public:
  TFixedMap();
};

class TKeelboxShared {
 public:
  // Maps the block; `pfixed_rec` stays null when it cannot be mapped.
  TKeelboxShared();
  ~TKeelboxShared();
  TKeelboxShared(const TKeelboxShared&) = delete;
  TKeelboxShared& operator=(const TKeelboxShared&) = delete;

  // Maps the block again. On success the new view becomes current and the old
  // one is kept until this object is freed; on failure nothing changes.
  bool Remap();

  void* pfixed_rec = nullptr;
  std::unique_ptr<TFixedMap> fixedmap;

  // A NUL-terminated copy of a slot whose text fills the slot without a NUL,
  // owned here so the pointer stays valid until unload.
  const char16_t* BoundedCopy(size_t offset, size_t slot_len);

 private:
  std::vector<std::unique_ptr<TFixedMap>> retired_maps_;
  std::mutex copies_mutex_;
  std::vector<std::unique_ptr<std::u16string>> bounded_copies_;
};

// Maps the block (or maps it again); true when a block is mapped afterwards.
bool SetupSharing();
// Frees the shared object and all its views (library unload).
void CloseSharing();
// True while the process holds a shared object.
bool HasSharedObject();

// The mapped block; nullptr before `SetupKeelboxSharing` or after it failed.
// A read of the block goes through here, through ReadAt, CopyOut, ReadSlot or
// SlotPointer, and is reported to the runtime under the name of the
// accessor that made it (rt::NoteStoreAccess): those helpers pass on the
// name of the export that called them.
TKeelboxBlock* Block(const char* accessor = __builtin_FUNCTION());
inline uint8_t* BlockBytes(const char* accessor = __builtin_FUNCTION()) {
  return reinterpret_cast<uint8_t*>(Block(accessor));
}
// The mapped block for a setter: what it writes, and what it compares
// before it writes. Not a read of a setting, so not reported.
TKeelboxBlock* BlockToWrite();
inline uint8_t* BlockBytesToWrite() { return reinterpret_cast<uint8_t*>(BlockToWrite()); }
// Whether a block is mapped (a check, not a read).
inline bool Mapped() { return BlockToWrite() != nullptr; }

// ---------------------------------------------------------------------------
// Scalars at a block offset (memcpy: packed fields may be unaligned).

template <class T>
T ReadAt(size_t offset, const char* accessor = __builtin_FUNCTION()) {
  T value{};
  if (uint8_t* b = BlockBytes(accessor); b && offset + sizeof(T) <= kBlockSize)
    std::memcpy(&value, b + offset, sizeof(T));
  return value;
}

// The stored value a setter compares with what it is given.
template <class T>
T ReadToCompare(size_t offset) {
  T value{};
  if (uint8_t* b = BlockBytesToWrite(); b && offset + sizeof(T) <= kBlockSize)
    std::memcpy(&value, b + offset, sizeof(T));
  return value;
}

template <class T>
void WriteAt(size_t offset, T value) {
  if (uint8_t* b = BlockBytesToWrite(); b && offset + sizeof(T) <= kBlockSize)
    std::memcpy(b + offset, &value, sizeof(T));
}

// Compare-then-write: writes only when the stored value differs; true when it wrote.
template <class T>
bool SetIfDifferent(size_t offset, T value) {
  uint8_t* b = BlockBytesToWrite();
  if (!b || offset + sizeof(T) > kBlockSize) return false;
  if (std::memcmp(b + offset, &value, sizeof(T)) == 0) return false;
  std::memcpy(b + offset, &value, sizeof(T));
  return true;
}

// Records: copy out (the caller's storage is left alone when nothing is
// mapped or the pointer is null) and compare-then-copy in.
bool CopyOut(size_t offset, void* out, size_t size, const char* accessor = __builtin_FUNCTION());
// A copy out that a setter compares with what it is given.
bool CopyOutToCompare(size_t offset, void* out, size_t size);
bool CopyInIfDifferent(size_t offset, const void* in, size_t size);
bool CopyIn(size_t offset, const void* in, size_t size);

// ---------------------------------------------------------------------------
// Text slots of `slot_len` UTF-16 units at a block offset.

// The slot's text up to the first NUL, at most `slot_len` units.
std::u16string ReadSlot(size_t offset, size_t slot_len, const char* accessor = __builtin_FUNCTION());
// The same, for a setter that compares it with what it is given.
std::u16string SlotToCompare(size_t offset, size_t slot_len);
// Text of an outside NUL-terminated pointer (null reads as empty), at most `max_len` units.
std::u16string ReadCallerText(const char16_t* text, size_t max_len = SIZE_MAX);
// Copies at most slot_len - 1 units of `text` and a NUL into the slot.
void WriteSlot(size_t offset, size_t slot_len, std::u16string_view text);
// The text setter rule: when `text` differs from the slot's text, writes it
// cut to slot_len - 1 units and returns true; otherwise false.
bool SetSlotIfDifferent(size_t offset, size_t slot_len, std::u16string_view text);
// A pointer to the slot's text: the slot itself when it holds a NUL, else a
// library-owned bounded copy. Null when nothing is mapped.
const char16_t* SlotPointer(size_t offset, size_t slot_len, const char* accessor = __builtin_FUNCTION());
// Copies `text` into a caller buffer of `capacity` units (cut, NUL-terminated
// when capacity > 0); returns the full length of `text`.
int32_t CopyToCaller(std::u16string_view text, char16_t* buffer, int32_t capacity);

// ---------------------------------------------------------------------------
// Shared rules used by more than one unit of the store.

// Check state of a menu item 0..224: outside the range false and nothing
// written; when it differs, raises the menu-altered flag, stores it and
// returns true.
bool SetMenuItemCheckedInBlock(int32_t item, bool checked);

// A folder normalised for storing: '\' becomes '/', a trailing '/' is added
// to a non-empty folder, and the result holds at most 260 units.
std::u16string NormalisedPath(std::u16string_view folder);

// Tool type of a file by its extension (case-insensitive): 0 word lists
// (".lst"), 1 concordances (".cnc"), 2 key words (".kws", ".kdb"), 255 unknown.
uint8_t ToolTypeFromFileExt(std::u16string_view file_name);

}  // namespace keelbox

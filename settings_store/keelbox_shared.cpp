#include "settings_store/keelbox_shared.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "settings_store/defaults.h"

namespace keelbox {
namespace {

// The process's one shared object: set by SetupKeelboxSharing, freed at
// unload, never at exit (a run may still read the block then).
constinit std::mutex g_shared_mutex;
constinit TKeelboxShared* g_shared = nullptr;
constinit std::atomic<TKeelboxBlock*> g_block{nullptr};

// A view of the whole block, or null. A failure goes to the log, or to
// standard error while there is no log to write to: without a block every
// setting reads as 0.
std::unique_ptr<TFixedMap> MapBlock() {
  auto map = std::make_unique<TFixedMap>();
  if (map->Memory() && map->Size() >= static_cast<int64_t>(kBlockSize)) return map;
  const std::string line = "cannot map the settings block: " + map->Error();
  if (!rt::AddToLogFile(std::string_view(line))) std::fprintf(stderr, "Keelbox8: %s\n", line.c_str());
  return nullptr;
}

// A block that no process mapped before is filled with the defaults before
// any process reads it; the view is this process's current one meanwhile.
void FillNewBlock(void* data, size_t size) {
  if (size < kBlockSize) return;
  TKeelboxBlock* previous = g_block.exchange(static_cast<TKeelboxBlock*>(data));
  SetAllDefaults();
  g_block.store(previous);
}

// Library load and unload. The unload is a hook of the library's, not the
// destructor of a static: exit runs those before any hook, while a run of
// the engine may still read the block, and the engine's hook, which runs
// before this one, stops the run first. A run that did not stop keeps the
// block to the process's end.
__attribute__((constructor)) void StoreLoaded() {
  // Nothing is mapped until SetupKeelboxSharing is called.
  rt::set_current_tool_var(rt::kStoreLoadedTool);
}
__attribute__((destructor)) void StoreUnloaded() {
  if (rt::global_keeping_log()) rt::AddToLogFile(std::u16string_view(u"unloading keelboxShareUnit1"));
  if (HasSharedObject() && rt::OtherThreadsLeftExports(std::chrono::milliseconds(0))) {
    if (rt::global_keeping_log()) rt::AddToLogFile(std::u16string_view(u"closing keelbox share, "));
    CloseSharing();
  }
  if (rt::global_keeping_log())
    rt::AddToLogFile(u"quitting exception_handling_unit\r\n" + std::u16string(50, u'*'));
}

}  // namespace

TFixedMap::TFixedMap()
    : rt::TFlexibleSizeMap(platform::FromUtf8(kBlockName), static_cast<int32_t>(kBlockSize), FillNewBlock) {}

TKeelboxShared::TKeelboxShared() {
  fixedmap = MapBlock();
  if (fixedmap) pfixed_rec = fixedmap->Memory();
}

TKeelboxShared::~TKeelboxShared() {
  pfixed_rec = nullptr;
  fixedmap.reset();
  retired_maps_.clear();
}

bool TKeelboxShared::Remap() {
  auto map = MapBlock();
  if (!map) return pfixed_rec != nullptr;
  if (fixedmap) retired_maps_.push_back(std::move(fixedmap));
  fixedmap = std::move(map);
  pfixed_rec = fixedmap->Memory();
  return true;
}

const char16_t* TKeelboxShared::BoundedCopy(size_t offset, size_t slot_len) {
  std::u16string text = ReadSlot(offset, slot_len);
  if (text.size() >= slot_len) text.resize(slot_len - 1);
  std::lock_guard<std::mutex> lock(copies_mutex_);
  for (auto& copy : bounded_copies_)
    if (*copy == text) return copy->c_str();
  bounded_copies_.push_back(std::make_unique<std::u16string>(std::move(text)));
  return bounded_copies_.back()->c_str();
}

bool SetupSharing() {
  std::lock_guard<std::mutex> lock(g_shared_mutex);
  if (!g_shared) {
    // A first mapping that fails leaves the process without a shared object.
    auto shared = std::make_unique<TKeelboxShared>();
    if (!shared->pfixed_rec) return false;
    g_shared = shared.release();
  } else {
    g_shared->Remap();
  }
  g_block.store(static_cast<TKeelboxBlock*>(g_shared->pfixed_rec));
  return g_shared->pfixed_rec != nullptr;
}

void CloseSharing() {
  std::lock_guard<std::mutex> lock(g_shared_mutex);
  g_block.store(nullptr);
  delete g_shared;
  g_shared = nullptr;
}

bool HasSharedObject() {
  std::lock_guard<std::mutex> lock(g_shared_mutex);
  return g_shared != nullptr;
}

TKeelboxBlock* Block(const char* accessor) {
  rt::NoteStoreAccess(accessor);
  return g_block.load(std::memory_order_acquire);
}

TKeelboxBlock* BlockToWrite() { return g_block.load(std::memory_order_acquire); }

bool CopyOut(size_t offset, void* out, size_t size, const char* accessor) {
  uint8_t* b = BlockBytes(accessor);
  if (!b || !out || offset + size > kBlockSize) return false;
  std::memcpy(out, b + offset, size);
  return true;
}

bool CopyOutToCompare(size_t offset, void* out, size_t size) {
  uint8_t* b = BlockBytesToWrite();
  if (!b || !out || offset + size > kBlockSize) return false;
  std::memcpy(out, b + offset, size);
  return true;
}

bool CopyInIfDifferent(size_t offset, const void* in, size_t size) {
  uint8_t* b = BlockBytesToWrite();
  if (!b || !in || offset + size > kBlockSize) return false;
  if (std::memcmp(b + offset, in, size) == 0) return false;
  std::memcpy(b + offset, in, size);
  return true;
}

bool CopyIn(size_t offset, const void* in, size_t size) {
  uint8_t* b = BlockBytesToWrite();
  if (!b || !in || offset + size > kBlockSize) return false;
  std::memcpy(b + offset, in, size);
  return true;
}

namespace {

std::u16string SlotText(const uint8_t* b, size_t offset, size_t slot_len) {
  if (!b || offset + 2 * slot_len > kBlockSize) return {};
  std::u16string text;
  for (size_t i = 0; i < slot_len; ++i) {
    char16_t c;
    std::memcpy(&c, b + offset + 2 * i, 2);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

std::u16string ReadSlot(size_t offset, size_t slot_len, const char* accessor) {
  return SlotText(BlockBytes(accessor), offset, slot_len);
}

std::u16string SlotToCompare(size_t offset, size_t slot_len) {
  return SlotText(BlockBytesToWrite(), offset, slot_len);
}

std::u16string ReadCallerText(const char16_t* text, size_t max_len) {
  std::u16string s;
  if (!text) return s;
  for (size_t i = 0; i < max_len && text[i] != 0; ++i) s.push_back(text[i]);
  return s;
}

void WriteSlot(size_t offset, size_t slot_len, std::u16string_view text) {
  uint8_t* b = BlockBytesToWrite();
  if (!b || slot_len == 0 || offset + 2 * slot_len > kBlockSize) return;
  const size_t n = std::min(text.size(), slot_len - 1);
  std::memcpy(b + offset, text.data(), 2 * n);
  const char16_t nul = 0;
  std::memcpy(b + offset + 2 * n, &nul, 2);
}

bool SetSlotIfDifferent(size_t offset, size_t slot_len, std::u16string_view text) {
  if (!Mapped()) return false;
  if (SlotToCompare(offset, slot_len) == text) return false;
  WriteSlot(offset, slot_len, text);
  return true;
}

const char16_t* SlotPointer(size_t offset, size_t slot_len, const char* accessor) {
  uint8_t* b = BlockBytes(accessor);
  if (!b || offset + 2 * slot_len > kBlockSize) return nullptr;
  for (size_t i = 0; i < slot_len; ++i) {
    char16_t c;
    std::memcpy(&c, b + offset + 2 * i, 2);
    if (c == 0) return reinterpret_cast<const char16_t*>(b + offset);
  }
  std::lock_guard<std::mutex> lock(g_shared_mutex);
  return g_shared ? g_shared->BoundedCopy(offset, slot_len) : nullptr;
}

int32_t CopyToCaller(std::u16string_view text, char16_t* buffer, int32_t capacity) {
  if (buffer && capacity > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
  }
  return static_cast<int32_t>(text.size());
}

bool SetMenuItemCheckedInBlock(int32_t item, bool checked) {
  if (!Mapped() || item < 0 || item >= kMenuItems) return false;
  const size_t off = offsetof(TKeelboxBlock, menu_item_checked) + static_cast<size_t>(item);
  const uint8_t value = checked ? 1 : 0;
  if (ReadToCompare<uint8_t>(off) == value) return false;
  WriteAt<uint8_t>(offsetof(TKeelboxBlock, menu_altered), 1);
  WriteAt<uint8_t>(off, value);
  return true;
}

std::u16string NormalisedPath(std::u16string_view folder) {
  std::u16string path(folder);
  std::replace(path.begin(), path.end(), u'\\', u'/');
  constexpr size_t kMax = kPathLen - 1;
  if (path.size() > kMax) path.resize(kMax);
  if (!path.empty() && path.back() != u'/') {
    if (path.size() == kMax)
      path.back() = u'/';
    else
      path.push_back(u'/');
  }
  return path;
}

uint8_t ToolTypeFromFileExt(std::u16string_view file_name) {
  const size_t dot = file_name.rfind(u'.');
  const size_t slash = file_name.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && slash > dot)) return 255;
  std::u16string ext(file_name.substr(dot));
  for (auto& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  if (ext == u".lst" || ext == u".tokens") return 0;
  if (ext == u".cnc") return 1;
  if (ext == u".kws" || ext == u".kdb") return 2;
  return 255;
}

}  // namespace keelbox

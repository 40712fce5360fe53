#include "engine/wordlists/wordlist_merge.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "runtime/process_state.h"

namespace cv {
namespace {

// A row met in both lists: its frequency and texts add up.
void AddMergedCounts(TWordlistEntry& to, const TWordlistEntry& from) {
  to.data.freq = static_cast<int32_t>(std::min<int64_t>(int64_t{to.data.freq} + from.data.freq, INT32_MAX));
  to.data.n_files =
      static_cast<int32_t>(std::min<int64_t>(int64_t{to.data.n_files} + from.data.n_files, INT32_MAX));
}

bool HasJoinedRows(const std::vector<rt::TCVRowPtr>& rows) {
  constexpr size_t kAhead = 16;  // rows lie apart in the heap
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k + kAhead < rows.size()) __builtin_prefetch(rows[k + kAhead].get());
    const rt::TCVRowPtr& r = rows[k];
    if (r && (r->IsJoinedToAnother() || r->GetHasJoined())) return true;
  }
  return false;
}

}  // namespace

bool TCVWordList::WordsCountedWithCase() const {
  const TWordlistHolderServices* h = HolderServices();
  return h && h->WordsCaseSensitive();
}

std::u16string TCVWordList::MergeRefusalFor(const TCVWordList& other) const {
  if (other.EntryCount() == 0 || WordsCountedWithCase() == other.WordsCountedWithCase()) return {};
  return WordsCountedWithCase() ? u"Cannot join word lists if their case modes differ: this list was made "
                                  u"case-sensitive, the other case-insensitive."
                                : u"Cannot join word lists if their case modes differ: this list was made "
                                  u"case-insensitive, the other case-sensitive.";
}

bool TCVWordList::MergeWith(rt::TCVSister* Another) {
  auto* other = dynamic_cast<TCVWordList*>(Another);
  if (!other || other == this || !MergeRefusalFor(*other).empty() || !DonePreMergeChecks(Another))
    return false;
  TWordlistMerge(*this, *other).Run();
  return true;
}

void TWordlistMerge::Run() {
  // Both lists in word order: one pass over the two joins them. Lists with
  // joined forms go row by row. A list an earlier merge left in word order
  // is not compared again (a chain of merges compares only the new rows).
  // The sorts leave the frequency orders due: this list's is made when first
  // asked for after the merge, the other's is never needed.
  into_.defer_frequency_order_ = from_.defer_frequency_order_ = true;
  into_.frequency_order_due_ = from_.frequency_order_due_ = false;
  // Rows an earlier merge left had their dispersion cleared then.
  const bool chained = into_.RowsInKnownWordOrder();
  into_.NextSortFindsRowsInOrder = chained;
  into_.DoAlphabeticalAscendingSort();
  // The other list in this list's order: a list of another language (or
  // comparing otherwise) is sorted as this one sorts, then gets its own
  // settings back.
  const uint32_t their_lcid = from_.LCID();
  const uint8_t their_case = from_.SortSettings.case_sensitive;
  const bool their_prefix = from_.CanCompareAffix(0), their_suffix = from_.CanCompareAffix(2);
  const bool same_order = their_lcid == into_.LCID() && their_case == into_.SortSettings.case_sensitive &&
                          their_prefix == into_.CanCompareAffix(0) &&
                          their_suffix == into_.CanCompareAffix(2);
  if (!same_order) {
    from_.SetLCID(into_.LCID());
    from_.SortSettings.case_sensitive = into_.SortSettings.case_sensitive;
    from_.SetCanCompareAffix(0, into_.CanCompareAffix(0));
    from_.SetCanCompareAffix(2, into_.CanCompareAffix(2));
  }
  from_.NextSortFindsRowsInOrder = same_order && from_.RowsInKnownWordOrder();
  from_.DoAlphabeticalAscendingSort();
  from_.word_order_known_ = false;
  std::vector<rt::TCVRowPtr> mine = into_.TakeAllRows();
  std::vector<rt::TCVRowPtr> theirs = from_.TakeAllRows();
  if (!same_order) {
    from_.SetLCID(their_lcid);
    from_.SortSettings.case_sensitive = their_case;
    from_.SetCanCompareAffix(0, their_prefix);
    from_.SetCanCompareAffix(2, their_suffix);
  }
  const bool with_forms = HasJoinedRows(mine) || HasJoinedRows(theirs);
  bool in_word_order = false;
  if (with_forms)
    MergeRowsWithForms(std::move(mine), std::move(theirs));
  else
    in_word_order =
        MergeSortedRows(std::move(mine), std::move(theirs), true, !(chained && into_.cleared_by_merge_));
  // A word's dispersion is over the byte divisions of its own run: no
  // run's values make the joined corpus's (a list without rows still had
  // texts), so a join has none.
  for (int32_t i = 0; with_forms && i < into_.EntryCount(); ++i)
    if (TWordlistEntry* r = into_.Row(i)) {
      r->data.dispersion = 0;
      for (rt::TCVBaseListObject* j : r->GetJoinListAndDetails())
        static_cast<TWordlistEntry*>(j)->data.dispersion = 0;
    }
  into_.StoredListInfo.Set(rt::slHasDispersionData, false);
  into_.StoredListInfo.Set(rt::slSomeDataFieldsMissing, true);
  into_.ListModifications |= rt::ModBit(rt::lmMerged);
  into_.NextSortFindsRowsInOrder = in_word_order;
  into_.DoAlphabeticalAscendingSort();
  into_.NoteWordOrderKnown();
  into_.cleared_by_merge_ = true;
  into_.defer_frequency_order_ = from_.defer_frequency_order_ = false;
}

// Words are one word when they are spelt alike after the word list's own
// upper-casing (unit by unit through the language's table, as a run makes
// its words); null when the list's words were counted keeping their case
// (or it sorts with case), where only the same spelling is one word.
const char16_t* TWordlistMerge::MergeUpperCase() const {
  const TWordlistHolderServices* h = into_.HolderServices();
  const bool case_sensitive = into_.SortSettings.case_sensitive != 0 || (h && h->WordsCaseSensitive());
  return case_sensitive ? nullptr : platform::UpperCaseTableFor(into_.LCID());
}

bool TWordlistMerge::SameMergeWord(const TWordlistEntry& a, const TWordlistEntry& b, const char16_t* upper) {
  const std::u16string& x = a.data.word;
  const std::u16string& y = b.data.word;
  if (x.size() != y.size() || a.data.prefix.str() != b.data.prefix.str() ||
      a.data.suffix.str() != b.data.suffix.str())
    return false;
  if (x == y) return true;
  if (!upper) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i] && upper[x[i]] != upper[y[i]]) return false;
  return true;
}

// Rows in word order, without joined forms: one pass. Rows that compare
// equal in word order and are not one word (words alike but for case or
// accents the collation leaves aside) are put in code-unit order of word,
// prefix and suffix, as a run's stable sort leaves them.
//
// The joined rows are written into a's own storage, a's rows having moved
// to its end first: a row is written only after it was read, so writing
// never overtakes reading, and no second array of all the rows is made. Only
// the other list's rows are made this list's and touched for their
// dispersion; this list's are touched once each, for the comparison, unless
// their own dispersion must go too.
bool TWordlistMerge::MergeSortedRows(std::vector<rt::TCVRowPtr> a, std::vector<rt::TCVRowPtr> b,
                                     bool clear_dispersion, bool clear_own_dispersion) {
  const char16_t* upper = MergeUpperCase();
  std::erase(a, nullptr);
  std::erase(b, nullptr);
  auto entry = [](const rt::TCVRowPtr& r) -> TWordlistEntry& { return static_cast<TWordlistEntry&>(*r); };
  const size_t na = a.size(), nb = b.size(), end = na + nb;
  a.resize(end);
  std::move_backward(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(na), a.end());
  size_t i = nb, j = 0, k = 0;
  auto put = [&a, &k](rt::TCVRowPtr& r) {
    rt::TCVRowPtr row = std::move(r);
    a[k++] = std::move(row);
  };
  auto put_mine = [&](rt::TCVRowPtr& r) {
    if (clear_own_dispersion) entry(r).data.dispersion = 0;
    put(r);
  };
  auto put_theirs = [&](rt::TCVRowPtr& r) {
    into_.TakeRow(r.get());
    if (clear_dispersion) entry(r).data.dispersion = 0;
    put(r);
  };
  // Rows lie in the heap in the order they were made, not in word order:
  // each row's counts and strings (which lie past the first cache line of
  // the row), and then its word's characters, are fetched a few rows ahead.
  constexpr size_t kRowAhead = 16, kWordAhead = 8;
  auto fetch_row = [](const rt::TCVRowPtr& r) {
    const TWordlist_entry_rec& d = static_cast<const TWordlistEntry*>(r.get())->data;
    __builtin_prefetch(&d.n_files);
    __builtin_prefetch(&d.suffix);
  };
  std::vector<rt::TCVRowPtr> group;
  bool in_word_order = true;
  uint32_t step = 0;
  while (i < end && j < nb) {
    if ((++step & 4095) == 0) rt::MyYieldProcess();
    if (i + kRowAhead < end) fetch_row(a[i + kRowAhead]);
    if (i + kWordAhead < end) __builtin_prefetch(entry(a[i + kWordAhead]).data.word.data());
    if (j + kRowAhead < nb) fetch_row(b[j + kRowAhead]);
    if (j + kWordAhead < nb) __builtin_prefetch(entry(b[j + kWordAhead]).data.word.data());
    TWordlistEntry& x = entry(a[i]);
    TWordlistEntry& y = entry(b[j]);
    // The same spelling is one word, and next in either order. Words alike
    // only after upper-casing are one word only where the collation puts
    // them together (below): dotless "ı" is not "I" in any order.
    if (SameMergeWord(x, y, nullptr)) {
      AddMergedCounts(x, y);
      into_.LetGoOf(std::move(b[j++]));
      // The other list's next row may be this word in other capitals: it
      // is met with this row again.
      if (!upper || j == nb || !SameMergeWord(x, entry(b[j]), upper)) put_mine(a[i++]);
      continue;
    }
    const int c = into_.CompareWordPair(x, y);
    if (c < 0) {
      put_mine(a[i++]);
    } else if (c > 0) {
      put_theirs(b[j++]);
    } else {
      // The rows of each list that compare equal to these: one word each
      // at most in either list, matched by spelling. Each is compared with
      // the first of its list's, kept apart from the rows as they move.
      in_word_order = false;
      group.clear();
      const TWordlistEntry& first_mine = x;
      const TWordlistEntry& first_theirs = y;
      while (i < end && (group.empty() || into_.CompareWordPair(first_mine, entry(a[i])) == 0))
        group.push_back(std::move(a[i++]));
      const size_t mine = group.size();
      std::vector<rt::TCVRowPtr> matched;
      for (const size_t j0 = j; j < nb && (j == j0 || into_.CompareWordPair(first_theirs, entry(b[j])) == 0);
           ++j) {
        TWordlistEntry& t = entry(b[j]);
        auto same = std::find_if(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(mine),
                                 [&](const rt::TCVRowPtr& g) { return SameMergeWord(entry(g), t, upper); });
        if (same != group.begin() + static_cast<std::ptrdiff_t>(mine)) {
          AddMergedCounts(entry(*same), t);
          matched.push_back(std::move(b[j]));  // freed once the group is out
        } else {
          into_.TakeRow(b[j].get());
          group.push_back(std::move(b[j]));
        }
      }
      for (rt::TCVRowPtr& m : matched) into_.LetGoOf(std::move(m));
      std::stable_sort(group.begin(), group.end(), [&](const rt::TCVRowPtr& p, const rt::TCVRowPtr& q) {
        const TWordlist_entry_rec& u = entry(p).data;
        const TWordlist_entry_rec& v = entry(q).data;
        if (u.word != v.word) return u.word < v.word;
        if (u.prefix.str() != v.prefix.str()) return u.prefix.str() < v.prefix.str();
        return u.suffix.str() < v.suffix.str();
      });
      for (rt::TCVRowPtr& g : group) {
        if (clear_dispersion) entry(g).data.dispersion = 0;
        put(g);
      }
    }
  }
  if (clear_own_dispersion || k < i) {
    while (i < end) put_mine(a[i++]);
  } else {
    k = end;  // the rest of this list's rows are in place already
  }
  while (j < nb) put_theirs(b[j++]);
  b.clear();
  a.resize(k);
  into_.PutAllRows(std::move(a));
  return in_word_order;
}

// Rows with joined forms: each of the other list's rows is looked up among
// this list's, with its forms.
void TWordlistMerge::MergeRowsWithForms(std::vector<rt::TCVRowPtr> own_rows,
                                        std::vector<rt::TCVRowPtr> their_rows) {
  for (rt::TCVRowPtr& r : own_rows)
    if (r) into_.Add(std::move(r));
  own_rows.clear();
  const char16_t* upper = MergeUpperCase();
  auto key = [upper](const rt::TCVBaseListObject* r) {
    std::u16string k = r->MainWordOnly();
    if (upper) platform::UpperCaseWord(k, upper);
    k += u'\0';
    k += r->MainWordPrefix();
    k += u'\0';
    k += r->MainWordSuffix();
    return k;
  };
  auto add_counts = [](rt::TCVBaseListObject* to_row, const rt::TCVBaseListObject* from_row) {
    AddMergedCounts(static_cast<TWordlistEntry&>(*to_row), static_cast<const TWordlistEntry&>(*from_row));
  };
  // This list's rows before the merge (heads only): the other's rows and
  // forms are looked up among these.
  std::unordered_map<std::u16string, int32_t> mine;
  const int32_t m = into_.EntryCount();
  for (int32_t i = 0; i < m; ++i)
    if (const rt::TCVBaseListObject* r = into_.Get(i); r && !r->IsJoinedToAnother()) mine.emplace(key(r), i);

  // The other's rows: heads in order, and the forms it holds as rows of its
  // own (by address, so that whoever takes a form takes it whole).
  std::vector<rt::TCVRowPtr> heads;
  std::unordered_map<const rt::TCVBaseListObject*, rt::TCVRowPtr> held_forms;
  for (rt::TCVRowPtr& r : their_rows) {
    if (!r) continue;
    if (r->IsJoinedToAnother()) {
      const rt::TCVBaseListObject* at = r.get();
      held_forms.emplace(at, std::move(r));
    } else {
      heads.push_back(std::move(r));
    }
  }
  // Takes a form out of its head's joins, with whatever owns it.
  auto take_form = [&held_forms](rt::TCVBaseListObject* head, rt::TCVBaseListObject* form) {
    rt::TCVRowPtr taken;
    head->Unjoin(form, &taken);
    if (!taken) {
      if (auto it = held_forms.find(form); it != held_forms.end()) {
        taken = std::move(it->second);
        held_forms.erase(it);
      }
    }
    return taken;
  };

  std::vector<rt::TCVRowPtr> moving;
  for (rt::TCVRowPtr& r : heads) {
    rt::MyYieldProcess();
    const std::vector<rt::TCVBaseListObject*> forms = r->GetJoinListAndDetails();
    const auto found = mine.find(key(r.get()));
    if (found == mine.end()) {
      // A new row: it comes over with its forms, except forms that are rows
      // here already, whose counts go to those rows.
      for (rt::TCVBaseListObject* form : forms) {
        const auto f = mine.find(key(form));
        if (f == mine.end()) continue;
        add_counts(into_.Get(f->second), form);
        take_form(r.get(), form);
      }
      moving.push_back(std::move(r));
      continue;
    }
    // A row met here too: its counts go to ours, and each of its forms to
    // our row of that word, to our row's form of that word, or else in among
    // our row's forms.
    rt::TCVBaseListObject* ours = into_.Get(found->second);
    add_counts(ours, r.get());
    ours->EnsurePrivateObjExists();
    for (rt::TCVBaseListObject* form : forms) {
      rt::TCVRowPtr taken = take_form(r.get(), form);
      if (!taken) continue;
      const std::u16string k = key(taken.get());
      if (const auto f = mine.find(k); f != mine.end()) {
        add_counts(into_.Get(f->second), taken.get());
        continue;
      }
      rt::TCVBaseListObject* same = nullptr;
      for (rt::TCVBaseListObject* j : ours->GetJoinListAndDetails())
        if (key(j) == k) {
          same = j;
          break;
        }
      if (same) {
        add_counts(same, taken.get());
        continue;
      }
      into_.TakeRow(taken.get());
      ours->AddPrivateJoinInstance(std::move(taken));
    }
  }
  heads.clear();  // the rows merged into ours, their forms already taken
  // Forms the other list held as rows now belong to their heads, which come
  // over whole.
  for (auto& [at, form] : held_forms) {
    if (form->IsJoinedToAnother())
      TCVWordList::GiveToItsHead(std::move(form));
    else
      moving.push_back(std::move(form));
  }
  held_forms.clear();
  for (rt::TCVRowPtr& r : moving) into_.Add(std::move(r));
}

}  // namespace cv

// The data file of a Halyard object made with a persistence path: the load at construction,
// the save at interpreter exit, and the on-demand saves save and _save_sync.
//
// Threading: every function runs on the calling Python thread with the interpreter lock held;
// the saves block the caller for their whole run. The exit save, and every save of its store
// after it, gives the lock up while it waits for the pops' takes and give-backs under way
// (platform/python/taken.h); the others never release it.
#pragma once

#include <memory>
#include <string>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/store/store.h"

namespace halyard::lib {

// The text of a path given as a str, in UTF-8. A path holding a NUL character is refused with
// ValueError "embedded null byte": the system would read it only up to the NUL, so another file
// would be read or written.
Result<std::string> path_text(PyObject* text);

// Loads the file into the new store. A missing file leaves it empty quietly; a bad one, or a
// path that cannot be looked at, prints one line on standard error and leaves it empty. Then,
// unless the load failed (so what is there is never replaced by an empty store), registers
// with the host's atexit a callable that saves the store to the path. A failure to make or
// register the callable is returned unchanged. The exit save writes, beside the store, the
// elements that blocking pops took from it and no code had read at its snapshot, in the lists
// they came from (platform/python/taken.h); it changes neither the store nor any future, so a
// loop that reads one later has it as well (at least once at exit), and calls made after it work
// as at any other time. Every later save of the store (save, _save_sync, to any path) writes such
// elements too, those the exit save held and those taken since, so none of them replaces the
// exit save's file with one that lacks an element no code has read; a save before it writes
// the store alone.
Result<void> attach_data_file(const std::shared_ptr<store::Store>& store, const std::string& path);

// save(path=None): saves to the path, else the persistence path, else "halyard.dat"; awaits
// True. A failed save raises OSError with the error's text.
struct SaveMethod {
  static constexpr auto kSignature = halyard_signature("save", "path=None");
  struct Typed {
    PyObject* path = nullptr;  // a str, or nullptr for the default target
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

// _save_sync(): as save() without an argument, returning True itself.
struct SaveSyncMethod {
  static Result<Ref> run(HalyardObject& self);
};

}  // namespace halyard::lib

#pragma once

// The table a generated set of call stubs hands to the loader (C, as the stubs are generated C).
// Each stub jumps through its slot; while the slot is empty it goes to a thunk that asks
// `velmo_lazy_resolve` for the function, which loads the library on the first call and fills the
// slot.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct velmo_lazy_library {
    const char* file;         // what dlopen is given: a soname or an absolute path
    const char* label;        // the name callers ask `load_problem` about
    const char* names;        // the functions' names, each ended by a NUL
    const uint32_t* offsets;  // where each name starts in `names`
    void** slots;             // the stubs' jump targets, empty until resolved
    uint32_t count;
    struct velmo_lazy_library* next;  // the list of every library of the program
};

// Called by each generated table before main.
void velmo_lazy_register(struct velmo_lazy_library* library);
// The address of function `index`, loading the library first; ends the program with a message
// when the library or the function cannot be found.
void* velmo_lazy_resolve(struct velmo_lazy_library* library, uint32_t index);

#ifdef __cplusplus
}
#endif

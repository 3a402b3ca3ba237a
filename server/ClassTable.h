// The table of classes the DLL serves.
#ifndef TARNEX_SERVER_CLASSTABLE_H
#define TARNEX_SERVER_CLASSTABLE_H

#include <windows.h>

#include "FactoryEntry.h"

// The classes this module serves: the mixer filter, then its property page.
extern const FactoryEntry classTable[];
extern const int classTableCount;

// Calls each row's moduleInit, in order, with the loading flag and the row's class identifier.
void RunModuleInit(const FactoryEntry* rows, int rowCount, BOOL loading);
// The same over the module's own class table.
void RunModuleInit(BOOL loading);

// The first row answering classId (all 16 bytes), or null.
const FactoryEntry* FindFactoryEntry(const FactoryEntry* rows, int rowCount, REFCLSID classId);

#endif

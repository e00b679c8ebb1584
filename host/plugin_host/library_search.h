// Where the loader looks for the libraries this process loads by bare name:
// never in the current folder, which for a batch is often a folder of
// downloaded files.
#ifndef FILTERHOST_LIBRARY_SEARCH_H
#define FILTERHOST_LIBRARY_SEARCH_H

// Takes the current folder out of the loader's search for every library
// loaded from now on, by the program itself, by the system on its behalf or
// by a plug-in. Called first thing in main, before anything is loaded.
void RestrictLibrarySearch();

// The weaker guard RestrictLibrarySearch falls back on: the current folder
// out of the standard search order, PATH still in it. Returns false when
// even that was refused.
bool KeepCurrentFolderOutOfStandardSearch();

#endif

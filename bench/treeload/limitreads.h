// The same rows as the view reads, on the SQLite C API, three ways:
// - the limit: the view's own bulk statement, every column copied into one arena, each run of rows
//   linked to its parent row through a hash map from the path to the run;
// - one query per item: the children of each hand-made item read by their path;
// - one recursive query: the whole reachable tree in one statement, linked by its prefixes.
// Each fills a CBenchTree; they throw std::runtime_error on a database error.
#pragma once

#include "benchtree.h"

#include <string>

struct CLimitRows
{
    // The five columns of every row, as the database gave them.
    std::vector<const char*> columns;
};

void ReadLimit(const std::string& strFile, const std::string& strView, const std::string& strStatement,
               CBenchTree& tree, CLimitRows& rows);
void ReadPerItem(const std::string& strFile, const std::string& strView, CBenchTree& tree);
void ReadRecursive(const std::string& strFile, const std::string& strView, CBenchTree& tree);

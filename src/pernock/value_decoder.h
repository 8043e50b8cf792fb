#pragma once
// Reads one value of a given type from a row, across packet boundaries.

#include "pernock/column_data.h"
#include "pernock/type_info.h"

namespace velmo::pernock {

ColumnType column_type_of(const TypeInfo& ti);
// The kind a result reports for a column: a nullable bit, datetime or money column is reported as
// the fixed kind its declared length stands for, so that it keeps its type name.
ColumnType column_kind_of(const TypeInfo& ti);
// The value that stands for NULL in a column of this type.
ColumnData null_value_of(const TypeInfo& ti);
Result<ColumnData> decode_value(MessageReader& r, const TypeInfo& ti);

}  // namespace velmo::pernock

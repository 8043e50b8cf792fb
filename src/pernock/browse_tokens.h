#pragma once
// The ORDER and COLINFO tokens of a result: its ORDER BY columns and the browse-mode description
// of its columns. Each decoder starts after the token byte.

#include "pernock/message_reader.h"
#include "pernock/tokens.h"

namespace velmo::pernock {

Result<TokenOrder> decode_order(MessageReader& reader);
// Every entry is checked against the token's length before its bytes are read.
Result<TokenColInfo> decode_col_info(MessageReader& reader);

}  // namespace velmo::pernock

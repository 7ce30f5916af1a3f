// Each model's rows, the buttons of its panel: one source file per model, and
// which of the RX-41 and RX-42 panels a shared row belongs to.
#pragma once

#include <vector>

#include "models/model.hpp"

namespace qv {

// RX-41 and RX-42 share one table; Row::templates says which panel has the button.
inline constexpr unsigned kRx41Template = 1u << 0;
inline constexpr unsigned kRx42Template = 1u << 1;

const std::vector<Row>& Rx4xRows();
const std::vector<Row>& Rx61Rows();
const std::vector<Row>& Rx23Rows();
const std::vector<Row>& Rx77Rows();

}  // namespace qv

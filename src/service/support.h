#pragma once
// Support tickets and feedback: list_tickets, create_ticket, submit_feedback, feedback_dismiss.

#include <string>
#include <vector>

#include "app/command_table.h"
#include "core/json.h"

namespace sayvo::service {

// {"app","at","comment","rating","tags","version"}: the record both sent and appended to feedback.jsonl.
Json feedback_record(std::uint8_t rating, const std::vector<std::string>& tags, const std::string& comment,
                     std::uint64_t at_unix_s);

// ["Speed", "Accuracy"], quotes and backslashes escaped: how tags appear in the log line.
std::string format_tags_for_log(const std::vector<std::string>& tags);

void register_support_commands(CommandTable& table);

}  // namespace sayvo::service

/*
 * Sends the name and its two narrowing filters as a GET query together with the operator's
 * identity, and passes the answer through the compact setting and the contact search's own output
 * logic.
 */
#include "confab/cmd/contact/search.h"

namespace confab::cmd::contact {

namespace leaf = internal::cmdutil::leaf;
namespace output = internal::output;

// With only the username "alice" given, the query still carries job_title and department_name,
// both empty, because their flags default to empty text.
leaf::Status SearchOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // The filters are always sent, empty ones as empty texts.
  return leaf::Call(*confab, "GET", "/v1/contacts/members/search")
      .Query("username", Username)
      .Query("job_title", JobTitle)
      .Query("department_name", DepartmentName)
      .QueryOperator()
      .Send(cmd, {leaf::Compact(cmd), output::WithContactSearchLogic()});
}

std::unique_ptr<platform::cli::Command> newSearchCmd(internal::Confab& confab) {
  return leaf::New<SearchOptions>(
      confab,
      {.name = "search",
       .short_help = "search contacts",
       .api = internal::cmdutil::StaticApiCmd("contact_search"),
       .compact = true},
      [](platform::cli::Command& cmd, SearchOptions& o) {
        cmd.flags().AddText(&o.Username, "username", "", "username to search (required)");
        cmd.flags().AddText(
            &o.JobTitle, "job-title", "",
            "job title to filter results when the username search returns too many matches");
        cmd.flags().AddText(
            &o.DepartmentName, "department-name", "",
            "department name to filter results when the username search returns too many matches");
        // The flag is found again by its name, so this must follow its registration above, and a
        // rename has to change both places.
        cmd.flags().Lookup("username")->MarkRequired();
      });
}

}  // namespace confab::cmd::contact

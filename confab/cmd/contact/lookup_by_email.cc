/*
 * Describes the e-mail lookup as data, its check, body key and path, and leaves the counting,
 * checking and sending to RunLookup.
 */
#include "confab/cmd/contact/lookup_by_email.h"

#include "confab/cmd/contact/lookup.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::contact {

namespace leaf = internal::cmdutil::leaf;

leaf::Status LookupByEmailOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // The "%d" stays unfilled here; RunLookup puts the limit in only when it is exceeded, so 50
  // addresses pass the count and 51 give "exceed maximum limit of 50".
  return RunLookup(*confab, cmd,
                   {.too_many = "email addresses exceed maximum limit of %d",
                    .check = internal::utils::ValidateEmail,
                    .body_key = "users_email",
                    .path = "/v1/contacts/members/lookup-by-email"},
                   Emails);
}

std::unique_ptr<platform::cli::Command> newLookupByEmailCmd(internal::Confab& confab) {
  return leaf::New<LookupByEmailOptions>(
      confab,
      {.name = "lookup-by-email",
       .short_help = "look up users by email address",
       .api = internal::cmdutil::StaticApiCmd("contact_lookup_by_email"),
       .compact = true},
      [](platform::cli::Command& cmd, LookupByEmailOptions& o) {
        // The help text takes its maximum from the constant that RunLookup enforces, so changing
        // the limit changes both together.
        cmd.flags()
            .AddList(&o.Emails, "emails", {},
                     internal::exception::Format(
                         "email addresses to look up, comma-separated or repeat the flag, max %d\n"
                         "eg. --emails alice@example.com,bob@example.com or --emails "
                         "alice@example.com --emails bob@example.com (required)",
                         kMaxLookupEntries))
            .MarkRequired();
      });
}

}  // namespace confab::cmd::contact

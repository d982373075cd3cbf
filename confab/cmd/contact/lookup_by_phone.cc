/*
 * Binds the phone check, body key and path to the shared RunLookup, so this lookup differs from
 * its e-mail counterpart only in data and flag wording.
 */
#include "confab/cmd/contact/lookup_by_phone.h"

#include "confab/cmd/contact/lookup.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::contact {

namespace leaf = internal::cmdutil::leaf;

// Numbers remain text from the flag to the JSON array, so a leading zero would not be lost on the
// way, as it would be in a numeric value.
leaf::Status LookupByPhoneOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  return RunLookup(*confab, cmd,
                   {.too_many = "phone numbers exceed maximum limit of %d",
                    .check = internal::utils::ValidatePhone,
                    .body_key = "users_phone",
                    .path = "/v1/contacts/members/lookup-by-phone"},
                   Phones);
}

std::unique_ptr<platform::cli::Command> newLookupByPhoneCmd(internal::Confab& confab) {
  return leaf::New<LookupByPhoneOptions>(
      confab,
      {.name = "lookup-by-phone",
       .short_help = "look up users by phone number",
       .api = internal::cmdutil::StaticApiCmd("contact_lookup_by_phone"),
       .compact = true},
      [](platform::cli::Command& cmd, LookupByPhoneOptions& o) {
        // The flag's default is an empty list and the flag is marked required; RunLookup itself
        // has no check for an empty list.
        cmd.flags()
            .AddList(&o.Phones, "phones", {},
                     internal::exception::Format(
                         "phone numbers to look up, comma-separated or repeat the flag, max %d\n"
                         "eg. --phones 13800138000,13900139000 or --phones 13800138000 --phones "
                         "13900139000 (required)",
                         kMaxLookupEntries))
            .MarkRequired();
      });
}

}  // namespace confab::cmd::contact

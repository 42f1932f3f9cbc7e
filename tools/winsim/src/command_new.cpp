// winsim new: creates a machine folder from an OS preset or a machine description.
#include <iostream>
#include <optional>

#include "commands.h"
#include "description.h"
#include "winsim/builder.h"

namespace winsim_tool {

namespace {
// Turns the builder's std::invalid_argument into a UsageError that lists the presets. Each name
// brings its own leading blank, so the message has none after "one of:".
winsim::MachineBuilder preset_builder(const std::string& preset) {
  try {
    return winsim::MachineBuilder(preset);
  } catch (const std::invalid_argument&) {
    std::string names;
    for (const std::string& name : winsim::os_preset_names()) names += " " + name;
    throw UsageError("unknown --os " + preset + "; one of:" + names);
  }
}
}  // namespace

int run_new(Arguments& args, const std::string&) {
  std::optional<std::string> os = args.take_value("--os");
  std::optional<std::string> from = args.take_value("--from");
  bool media_center = args.take_flag("--media-center");
  std::optional<std::string> user = args.take_value("--user");
  bool standard_user = args.take_flag("--standard-user");
  bool decline_elevation = args.take_flag("--decline-elevation");
  std::string folder = args.rest(1, "the machine folder DIR").front();

  if (!os && !from) throw UsageError("give --os PRESET, --from DESCRIPTION or both");
  if (standard_user && !user) throw UsageError("--standard-user needs --user NAME");

  // The builder made here is dropped. The check comes first because builder_from_description
  // reports an unknown preset without that list.
  if (os) preset_builder(*os);  // an unknown preset fails with the list of known ones
  // With --from, a given --os replaces the description's preset, and an empty string leaves the
  // description's own in force. The options below are applied after the description's settings.
  winsim::MachineBuilder builder = from ? builder_from_description(*from, os.value_or("")) : preset_builder(*os);
  if (media_center) builder.media_center();
  // The second argument makes the user an administrator unless --standard-user was given.
  if (user) builder.user(*user, !standard_user);
  if (decline_elevation) builder.elevation_prompt({.approve = false});

  std::shared_ptr<winsim::Machine> machine = builder.at(folder).build();
  machine->save();
  std::cout << "Created " << machine->os().product_name << " in " << folder << "\n";
  return 0;
}

}  // namespace winsim_tool

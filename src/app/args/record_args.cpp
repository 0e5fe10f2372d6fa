/*
 * Makes the argument specs for four record types by pairing the caller's argument key with the
 * record's codec. The key names the argument within a command, while the literal passed beside it
 * is the record's own type name.
 */
#include "app/args/record_args.hpp"

#include "app/args/device_code_response.hpp"
#include "app/args/game_launch_options.hpp"
#include "app/args/new_server.hpp"
#include "app/args/pack_descriptor.hpp"
#include "app/record_arg.hpp"

namespace tarnavel::app::args {

ArgSpec device_code_arg(std::string key) {
  return codec_record_arg<DeviceCodeResponse>(std::move(key), "DeviceCodeResponse");
}
ArgSpec game_launch_options_arg(std::string key) {
  return codec_record_arg<GameLaunchOptions>(std::move(key), "GameLaunchOptions");
}
ArgSpec new_server_arg(std::string key) { return codec_record_arg<NewServer>(std::move(key), "NewServer"); }
ArgSpec pack_descriptor_arg(std::string key) {
  return codec_record_arg<PackDescriptor>(std::move(key), "PackDescriptor");
}

}  // namespace tarnavel::app::args

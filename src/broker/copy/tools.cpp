/*
 * Carries out the copy group tools: thin handlers pass the input and the caller's details to free
 * functions, which do the work and return a value or a tool error. A change takes the manage lock,
 * edits its own copy of the group list and hands the whole list over to be applied, so an early
 * error return just drops the copy. The lock has to come before the list is read: otherwise two
 * overlapping changes would each write back a list without the other's edit. Listing changes
 * nothing and takes no lock.
 */
#include "broker/copy/tools.hpp"

#include <fmt/format.h>

#include "broker/copy/specs.hpp"
#include "broker/orders/order_road.hpp"
#include "core/unicode_space.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"

namespace corvane::broker::copy {

namespace {

namespace asio = boost::asio;

// The iterator points into the caller's vector and is no longer valid once that vector grows,
// erases the element or is moved away.
std::vector<CopyGroup>::iterator find_in(std::vector<CopyGroup>& groups, std::string_view id) {
  return std::find_if(groups.begin(), groups.end(), [&](const CopyGroup& g) { return g.id == id; });
}

// The origin, session and approval come from the tool's context, not from its input.
LeaderCall leader_call(const host::ToolContext& ctx) { return LeaderCall{ctx.origin, ctx.session_id, ctx.approval_id}; }

template <class In, class Out>
using Handler = host::ServiceHandler<CopyMirror, In, Out>;
template <class T>
using Answer = asio::awaitable<std::expected<T, host::ToolErrorInfo>>;

class ListHandler : public Handler<CopyListInput, CopyListOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await copy_list(*service_, std::move(in)); }
  // Three groups of which two are enabled give "3 copy groups, 2 on"; with an account filter only
  // the groups listed are counted.
  std::optional<std::string> summary(const Output& out) const {
    std::size_t on = 0;
    for (const auto& g : out.groups) on += g.enabled ? 1 : 0;
    return fmt::format("{} copy groups, {} on", out.groups.size(), on);
  }
};

class CreateHandler : public Handler<CopyCreateInput, CopyGroupOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await copy_create(*service_, leader_call(ctx), std::move(in));
  }
  // The name is read from the answer, so a trimmed or made-up name shows as it was stored.
  std::optional<std::string> summary(const Output& out) const { return "Created " + out.group.name; }
};

class UpdateHandler : public Handler<CopyUpdateInput, CopyGroupOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await copy_update(*service_, leader_call(ctx), std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return "Changed " + out.group.name; }
};

class EnableHandler : public Handler<CopyGroupIdInput, CopyGroupOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await copy_enable(*service_, leader_call(ctx), std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return out.group.name + " on"; }
};

class DisableHandler : public Handler<CopyGroupIdInput, CopyGroupOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await copy_disable(*service_, leader_call(ctx), std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return out.group.name + " off"; }
};

class DeleteHandler : public Handler<CopyGroupIdInput, CopyDeleteOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await copy_delete(*service_, leader_call(ctx), std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return "Deleted " + out.name; }
};

}  // namespace

ToolFuture<CopyListOutput> copy_list(CopyMirror& mirror, CopyListInput input) {
  // Fetched before the groups are read, so no wait falls between reading the list and building the
  // answer from it.
  auto names = co_await copy_accounts(mirror);
  if (!names) co_return std::unexpected(std::move(names.error()));
  CopyListOutput out;
  for (const auto& g : mirror.book().groups()) {
    if (input.account_id) {
      // The id is compared as exact text with the leader and each follower, whether the group is
      // on or off; an account in no group gives an empty list, not an error.
      bool involved = g.leader_id.text() == *input.account_id;
      for (const auto& f : g.followers) involved = involved || f.account_id == *input.account_id;
      if (!involved) continue;
    }
    out.groups.push_back(group_view(g, *names));
  }
  co_return out;
}

ToolFuture<CopyGroupOutput> copy_create(CopyMirror& mirror, LeaderCall call, CopyCreateInput input) {
  // Held until the coroutine ends, across its waits, so reading, editing and committing count as
  // one step against other changes.
  auto manage = co_await mirror.lock_manage();
  auto names = co_await copy_accounts(mirror);
  if (!names) co_return std::unexpected(std::move(names.error()));
  // One reading serves as creation time, update time and the time of enabling, so the three agree
  // in a new group.
  const auto now = mirror.road().clock()->utc_now();
  CopyGroup group;
  group.leader_id = core::AccountId(std::string(core::trim_unicode_space(input.leader_id)));
  // A view into input.name, which has to stay unmoved until the name is copied into the group
  // below.
  const auto given = input.name ? core::trim_unicode_space(*input.name) : std::string_view();
  // Only a name not given at all is made up; a blank one is refused as validate_group says.
  group.name = input.name ? std::string(given) : "Copy " + name_or_id(*names, group.leader_id.text());
  group.id = mirror.book().next_id();
  group.followers = std::move(input.followers);
  group.created_at = now;
  group.updated_at = now;
  // Checked before the group joins the list; the refusal's text becomes the message of a rejected
  // error.
  if (auto refused = validate_group(group, *names))
    co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::rejected, std::move(*refused)));
  auto groups = mirror.book().groups();
  groups.push_back(group);
  // A group created without this field starts off.
  const bool on = input.enabled.value_or(false);
  std::vector<std::string> said;
  if (on) {
    // Works on the whole list and finds the group by its id, so the group must have been added
    // first. On an error the list is dropped and the new group with it, not stored as an off one.
    auto enabled = enable_group(groups, group.id, *names, now);
    if (!enabled) co_return std::unexpected(std::move(enabled.error()));
    said = std::move(*enabled);
  }
  // The last argument is true only when the call itself switches the group on: here if asked, and
  // in copy_enable. Update and disable pass false. The id comes from the local group, which is
  // still whole after the list is moved away.
  co_return co_await commit_group_change(mirror, call, std::move(groups), std::move(said), "copy.create", group.id,
                                         *names, on);
}

ToolFuture<CopyGroupOutput> copy_update(CopyMirror& mirror, LeaderCall call, CopyUpdateInput input) {
  auto manage = co_await mirror.lock_manage();
  auto names = co_await copy_accounts(mirror);
  if (!names) co_return std::unexpected(std::move(names.error()));
  auto groups = mirror.book().groups();
  auto it = find_in(groups, input.group_id);
  if (it == groups.end()) co_return std::unexpected(no_copy_group(input.group_id));
  // A full copy, because the group is edited in place below and the old leader and followers are
  // needed for comparison.
  const auto before = *it;
  // Fields left out keep their value. A given follower list replaces the old one as a whole: to
  // add C to A and B, the input must name A, B and C.
  if (input.name) it->name = std::string(core::trim_unicode_space(*input.name));
  if (input.leader_id) it->leader_id = core::AccountId(std::string(core::trim_unicode_space(*input.leader_id)));
  if (input.followers) it->followers = std::move(*input.followers);
  const auto now = mirror.road().clock()->utc_now();
  it->updated_at = now;
  // Keeping the leader keeps its followers: one whose order entry went off since stays.
  if (it->leader_id == before.leader_id)
    for (const auto& f : before.followers)
      if (auto entry = names->find(f.account_id); entry != names->end()) entry->second.cannot_follow.reset();
  // Must come after the clearing above, which changes only this call's own account list. With the
  // leader kept, follower A whose order entry went off passes, while a follower B added by this
  // call still carries its reason; with a new leader nothing is cleared.
  if (auto refused = validate_group(*it, *names))
    co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::rejected, std::move(*refused)));
  std::vector<std::string> said;
  // Only a group that is on is wired again, as its leader or followers may have changed; one that
  // is off is just stored, and copy_enable deals with it later.
  if (it->enabled) {
    auto wired = wire_group(groups, input.group_id, *names, now);
    if (!wired) co_return std::unexpected(std::move(wired.error()));
    said = std::move(*wired);
  }
  // The id is taken from the input, since the iterator points into the list being moved.
  co_return co_await commit_group_change(mirror, call, std::move(groups), std::move(said), "copy.update",
                                         input.group_id, *names, false);
}

ToolFuture<CopyGroupOutput> copy_enable(CopyMirror& mirror, LeaderCall call, CopyGroupIdInput input) {
  auto manage = co_await mirror.lock_manage();
  auto names = co_await copy_accounts(mirror);
  if (!names) co_return std::unexpected(std::move(names.error()));
  auto groups = mirror.book().groups();
  // No find_in here: the id goes straight to enable_group, and whatever error it returns is passed
  // on with nothing committed.
  auto said = enable_group(groups, input.group_id, *names, mirror.road().clock()->utc_now());
  if (!said) co_return std::unexpected(std::move(said.error()));
  co_return co_await commit_group_change(mirror, call, std::move(groups), std::move(*said), "copy.enable",
                                         input.group_id, *names, true);
}

ToolFuture<CopyGroupOutput> copy_disable(CopyMirror& mirror, LeaderCall call, CopyGroupIdInput input) {
  auto manage = co_await mirror.lock_manage();
  auto names = co_await copy_accounts(mirror);
  if (!names) co_return std::unexpected(std::move(names.error()));
  auto groups = mirror.book().groups();
  auto it = find_in(groups, input.group_id);
  if (it == groups.end()) co_return std::unexpected(no_copy_group(input.group_id));
  // A group already off keeps its update time, yet the commit below still runs and answers with
  // the group, so disabling twice is no error.
  if (it->enabled) {
    it->enabled = false;
    it->updated_at = mirror.road().clock()->utc_now();
  }
  co_return co_await commit_group_change(mirror, call, std::move(groups), {}, "copy.disable", input.group_id,
                                         *names, false);
}

ToolFuture<CopyDeleteOutput> copy_delete(CopyMirror& mirror, LeaderCall call, CopyGroupIdInput input) {
  auto manage = co_await mirror.lock_manage();
  // Unlike the other changes this one does not fetch the accounts, so a group can be deleted even
  // when they cannot be read.
  auto groups = mirror.book().groups();
  auto it = find_in(groups, input.group_id);
  if (it == groups.end()) co_return std::unexpected(no_copy_group(input.group_id));
  CopyDeleteOutput out;
  // Copied out before the erase, which invalidates the iterator; the answer and the handler's
  // summary need both afterwards.
  out.group_id = it->id;
  out.name = it->name;
  groups.erase(it);
  // Applied directly, because commit_group_change answers with a group and this one is gone.
  auto said = co_await apply_groups(mirror, call, std::move(groups), "copy.delete");
  if (!said) co_return std::unexpected(std::move(said.error()));
  out.said = std::move(*said);
  co_return out;
}

std::expected<void, host::RegisterError> register_copy_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<CopyMirror> mirror) {
  // Each handler gets its own share of the service. Registration stops at the first failure and
  // returns it; tools registered before that stay registered.
  auto add = [&](host::ToolSpec spec, auto handler) { return registry.register_tool(host::make_tool(std::move(spec), handler)); };
  if (auto r = add(copy_list_spec(), std::make_shared<const ListHandler>(mirror)); !r) return r;
  if (auto r = add(copy_create_spec(), std::make_shared<const CreateHandler>(mirror)); !r) return r;
  if (auto r = add(copy_update_spec(), std::make_shared<const UpdateHandler>(mirror)); !r) return r;
  if (auto r = add(copy_enable_spec(), std::make_shared<const EnableHandler>(mirror)); !r) return r;
  if (auto r = add(copy_disable_spec(), std::make_shared<const DisableHandler>(mirror)); !r) return r;
  return add(copy_delete_spec(), std::make_shared<const DeleteHandler>(mirror));
}

}  // namespace corvane::broker::copy

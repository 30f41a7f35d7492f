import { invoke } from "../ipc";
import type {
  AddMembersResult,
  Group,
  GroupLibrary,
  GroupMember,
  GroupPage,
  MemberPage,
} from "./types";

export function listGroups(page: number, perPage: number): Promise<GroupPage> {
  return invoke<GroupPage>("list_groups", { page, perPage });
}

export function searchGroups(query: string): Promise<Group[]> {
  return invoke<Group[]>("search_groups", { query });
}

export function createGroup(name: string, owner: string): Promise<Group> {
  return invoke<Group>("create_group", { input: { name, owner } });
}

export function renameGroup(groupId: number, newName: string): Promise<Group> {
  return invoke<Group>("rename_group", { groupId, newName });
}

export function transferGroupOwner(groupId: number, newOwner: string): Promise<Group> {
  return invoke<Group>("transfer_group_owner", { groupId, newOwner });
}

export function deleteGroup(groupId: number): Promise<null> {
  return invoke<null>("delete_group", { groupId });
}

export function listGroupMembers(groupId: number, page: number, perPage: number): Promise<MemberPage> {
  return invoke<MemberPage>("list_group_members", { groupId, page, perPage });
}

export function addGroupMembers(groupId: number, emails: string[]): Promise<AddMembersResult> {
  return invoke<AddMembersResult>("add_group_members", { groupId, emails });
}

export function removeGroupMember(groupId: number, email: string, isOwner: boolean): Promise<null> {
  return invoke<null>("remove_group_member", { groupId, email, isOwner });
}

export function setGroupMemberAdmin(
  groupId: number,
  email: string,
  isAdmin: boolean,
  isOwner: boolean,
): Promise<GroupMember> {
  return invoke<GroupMember>("set_group_member_admin", { groupId, email, isAdmin, isOwner });
}

export function listGroupLibraries(groupId: number): Promise<GroupLibrary[]> {
  return invoke<GroupLibrary[]>("list_group_libraries", { groupId });
}

export function countGroupLibraries(groupId: number): Promise<number> {
  return invoke<number>("count_group_libraries", { groupId });
}

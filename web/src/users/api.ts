import { invoke } from "../ipc";

/** A server account as the native side hands it over; storage in bytes. */
export interface User {
  email: string;
  name: string;
  contactEmail: string;
  loginId: string;
  isStaff: boolean;
  isActive: boolean;
  quotaUsage: number;
  quotaTotal: number | null;
  role: string;
  createTime: string | null;
  lastLogin: string | null;
  lastAccessTime: string | null;
}

export interface UserPage {
  users: User[];
  totalCount: number;
  page: number;
  perPage: number;
}

export interface NewUserInput {
  email: string;
  password: string;
  name?: string;
  quotaTotalMb?: number;
  isStaff: boolean;
}

/** `quotaTotalMb: null` removes the individual quota; an absent member leaves it. */
export interface UserUpdateInput {
  name?: string;
  quotaTotalMb?: number | null;
  isActive?: boolean;
  isStaff?: boolean;
}

export type PasswordResetOutcome = { kind: "newPassword"; password: string } | { kind: "emailedLink"; tip: string };

export type GroupRole = "Owner" | "Admin" | "Member";

export interface UserGroup {
  id: number;
  name: string;
  owner: string;
  ownerName: string;
  createdAt: string | null;
  role: GroupRole;
}

/** The members of a server group the user views read. */
export interface GroupSummary {
  id: number;
  name: string;
  owner: string;
  ownerName: string;
  createdAt: string | null;
}

export const listUsers = (page: number, perPage: number) => invoke<UserPage>("list_users", { page, perPage });
export const searchUsers = (query: string) => invoke<User[]>("search_users", { query });
export const createUser = (input: NewUserInput) => invoke<User>("create_user", { input });
export const updateUser = (email: string, input: UserUpdateInput) => invoke<User>("update_user", { email, input });
export const deleteUser = (email: string) => invoke<null>("delete_user", { email });
export const resetUserPassword = (email: string) => invoke<PasswordResetOutcome>("reset_user_password", { email });
export const setUserPassword = (email: string, password: string) =>
  invoke<null>("set_user_password", { email, password });

export const listUserGroups = (email: string) => invoke<UserGroup[]>("list_user_groups", { email });
export const addUserToGroup = (groupId: number, email: string) => invoke<null>("add_user_to_group", { groupId, email });
export const removeUserFromGroup = (groupId: number, email: string, isOwner: boolean) =>
  invoke<null>("remove_user_from_group", { groupId, email, isOwner });
export const setGroupMemberAdmin = (groupId: number, email: string, isAdmin: boolean, isOwner: boolean) =>
  invoke<unknown>("set_group_member_admin", { groupId, email, isAdmin, isOwner });
export const searchGroups = (query: string) => invoke<GroupSummary[]>("search_groups", { query });

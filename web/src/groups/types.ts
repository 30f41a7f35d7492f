/** A group as the group commands return it. */
export interface Group {
  id: number;
  name: string;
  owner: string;
  ownerName: string;
  createdAt: string | null;
}

export interface GroupPage {
  groups: Group[];
  hasNextPage: boolean;
  currentPage: number;
  perPage: number;
}

export type GroupRole = "Owner" | "Admin" | "Member";

export interface GroupMember {
  email: string;
  name: string;
  contactEmail: string | null;
  loginId: string;
  isAdmin: boolean;
  role: GroupRole | string;
}

export interface MemberPage {
  groupId: number;
  groupName: string;
  members: GroupMember[];
  hasNext: boolean;
  totalCount: number | null;
}

export interface FailedMemberAdd {
  email: string;
  errorMsg: string;
}

export interface AddMembersResult {
  success: GroupMember[];
  failed: FailedMemberAdd[];
}

export interface GroupLibrary {
  repoId: string;
  name: string;
  size: number;
  sharedByName: string;
  permission: string;
  encrypted: boolean;
}

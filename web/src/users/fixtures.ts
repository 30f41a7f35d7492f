import { expect } from "vitest";
import { waitFor } from "@testing-library/react";
import type { BridgeCall, FakeBridge } from "../test/bridge";
import type { User } from "./api";


/** A plain active account without quota; tests override what they look at. */
export function makeUser(email: string, overrides: Partial<User> = {}): User {
  return {
    email,
    name: "",
    contactEmail: "",
    loginId: "",
    isStaff: false,
    isActive: true,
    quotaUsage: 0,
    quotaTotal: null,
    role: "default",
    createTime: null,
    lastLogin: null,
    lastAccessTime: null,
    ...overrides,
  };
}

export function userPage(users: User[], page: number, totalCount = users.length, perPage = 25) {
  return { users, totalCount, page, perPage };
}

/** Waits until `cmd` has been called at least `count` times and returns that call. */
export async function nthCall(bridge: FakeBridge, cmd: string, count = 1): Promise<BridgeCall> {
  await waitFor(() => expect(bridge.of(cmd).length).toBeGreaterThanOrEqual(count));
  return bridge.of(cmd)[count - 1];
}

import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The suite often runs beside a native build; give async queries room so a
// busy machine does not read as a missing element.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
});

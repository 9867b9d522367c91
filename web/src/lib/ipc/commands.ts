// Calls a command of the page contract: the name, the argument record and the
// answer are typed by the contract, so a call that disagrees with it fails the
// type check. Only `api` calls this.
import { commands, type AnswerOf, type ArgsOf, type CommandName, type RawCommandName } from '$contract/page_contract';
import { invoke, type RawCall } from './transport';

/** What a call sends: nothing, the argument record, or raw bytes and headers. */
export type CallArgs<N extends CommandName> = N extends RawCommandName
	? [raw: RawCall]
	: Record<string, never> extends ArgsOf<N>
		? [args?: ArgsOf<N>]
		: [args: ArgsOf<N>];

export function call<N extends CommandName>(name: N, ...args: CallArgs<N>): Promise<AnswerOf<N>> {
	const entry = commands[name];
	if (entry.args === 'raw') return invoke<AnswerOf<N>>(name, {}, args[0] as RawCall);
	return invoke<AnswerOf<N>>(name, (args[0] ?? {}) as Record<string, unknown>);
}

// kvex-render under Node: KVEX_SIMD from the shell's environment, as natively.
Module['preRun'] = [function() {
  if (typeof process !== 'undefined' && process.env.KVEX_SIMD) ENV['KVEX_SIMD'] = process.env.KVEX_SIMD;
}];
